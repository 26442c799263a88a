// The text of a profile (INI) file as lines, read the way the Windows profile
// functions read it and edited one line at a time, so that every line a change
// does not concern stays byte for byte (comments, blank lines, stray lines,
// duplicates, keys before the first section). Names and values are
// Windows-1251 bytes; no file access here.
#pragma once

#include <QByteArray>
#include <QHash>
#include <QList>
#include <cstddef>
#include <optional>
#include <vector>

class ProfileText {
public:
    explicit ProfileText(const QByteArray& bytes = QByteArray());

    QByteArray Bytes() const;

    // The first section of that name wins; within it, the first key of that name.
    std::optional<QByteArray> Value(const QByteArray& section, const QByteArray& key) const;
    QList<QByteArray> Sections() const;                      // file order, first spelling of each
    QList<QByteArray> Keys(const QByteArray& section) const;  // file order, first spelling of each
    bool HasSection(const QByteArray& section) const;

    // Each returns whether the text changed.
    bool Set(const QByteArray& section, const QByteArray& key, const QByteArray& value);
    bool DeleteKey(const QByteArray& section, const QByteArray& key);
    bool EraseSection(const QByteArray& section);

private:
    enum class Kind { Blank, Comment, Header, Key, Other };
    struct Line {
        QByteArray text;  // without the line end
        QByteArray end;   // "\r\n", "\n", or empty for a last line without one
        Kind kind = Kind::Other;
        QByteArray name;  // section or key name, trimmed
    };
    struct Span {  // a section: its header line and the lines up to the next header
        size_t header, end;
    };

    static Line Parse(const QByteArray& text, const QByteArray& end);
    Line Make(const QByteArray& text) const;
    std::vector<Span> Spans() const;
    const QHash<QByteArray, Span>& Index() const;
    std::optional<Span> Find(const QByteArray& section) const;
    std::optional<size_t> FindKey(const Span& span, const QByteArray& key) const;
    size_t BodyEnd(const Span& span) const;
    void Insert(size_t at, const Line& line);

    QByteArray m_bom;  // a UTF-8 byte order mark is kept, not read as part of a name
    QByteArray m_end;  // line end of lines we add: the file's own, CRLF for a new file
    std::vector<Line> m_lines;
    // Each section's first span by its folded name, so that a lookup does not
    // walk the whole text; built on first use, dropped by every change of lines.
    mutable std::optional<QHash<QByteArray, Span>> m_index;
};
