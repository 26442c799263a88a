#include "DbfField.h"

DbfField DbfField::String(const QString& name, int width) { return {name.toUpper(), 'C', width, 0}; }
DbfField DbfField::Float(const QString& name) { return {name.toUpper(), 'N', 20, 10}; }
DbfField DbfField::Int32(const QString& name) { return {name.toUpper(), 'N', 11, 0}; }
DbfField DbfField::Word(const QString& name) { return {name.toUpper(), 'N', 5, 0}; }
