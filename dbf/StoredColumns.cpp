/*
 * Turns the per-kind column lists into the forms other layers take. StoredColumns holds three
 * lists built once and returns a reference to one of them; the hourly and daily kinds share one
 * list. StoredFields and StoredColumnNames walk that list in file order, passing each column
 * through Field, which picks the DbfField factory for its StoredType.
 */
#include "StoredColumns.h"

DbfField StoredColumn::Field() const
{
    const QString n = QString::fromLatin1(name);
    switch (type) {
    // Only Text passes its own width; the other types take the layouts their factories give.
    case StoredType::Text: return DbfField::String(n, width);
    case StoredType::Real: return DbfField::Float(n);
    case StoredType::Integer: return DbfField::Int32(n);
    case StoredType::Word: return DbfField::Word(n);
    }
    // Reached only for a type value outside the four enumerators; gives a default-constructed
    // field.
    return {};
}

const std::vector<StoredColumn>& StoredColumns(ArchiveKind kind)
{
    using T = StoredType;
    // Function-local statics are built on the first call and kept for the program's life, so the
    // returned reference stays valid.
    static const std::vector<StoredColumn> current = {
        {"COMTIME", T::Text, 8}, {"COMDATE", T::Text, 8}, {"BOARDTIME", T::Text, 8}, {"BOARDDATE", T::Text, 10},
        {"CONDITION", T::Text, 10}, {"V", T::Real}, {"T", T::Real}, {"T1", T::Real}, {"T2", T::Real}, {"UM", T::Real},
        {"E", T::Real}, {"ALLUM", T::Real}, {"ALLE", T::Real}, {"WORKTIME", T::Text, 10}};
    static const std::vector<StoredColumn> archive = {{"TIME", T::Integer}, {"T1", T::Real}, {"T2", T::Real},
                                                      {"MUV", T::Real},     {"EV", T::Real}, {"PFLASH", T::Integer}};
    static const std::vector<StoredColumn> events = {{"TIME", T::Integer},   {"TYPE", T::Word},      {"PARAMETR1", T::Word},
                                                     {"PARAMETR2", T::Word}, {"PARAMETR3", T::Word}, {"PFLASH", T::Integer}};
    switch (kind) {
    case ArchiveKind::Current: return current;
    case ArchiveKind::Events: return events;
    case ArchiveKind::Hourly:
    case ArchiveKind::Daily: break;
    }
    return archive;
}

DbfFields StoredFields(ArchiveKind kind)
{
    DbfFields fields;
    for (const StoredColumn& c : StoredColumns(kind))
        fields.push_back(c.Field());
    return fields;
}

QStringList StoredColumnNames(ArchiveKind kind)
{
    QStringList names;
    for (const StoredColumn& c : StoredColumns(kind))
        names << QString::fromLatin1(c.name);
    return names;
}
