// The one exception of the table layer: the message names the file and what
// was expected of it.
#pragma once

#include <QString>
#include <stdexcept>

class DbfError : public std::runtime_error {
public:
    DbfError(const QString& file, const QString& what)
        : std::runtime_error((file + QStringLiteral(": ") + what).toStdString()), m_file(file)
    {
    }
    const QString& File() const { return m_file; }
    QString Message() const { return QString::fromStdString(what()); }

private:
    QString m_file;
};
