#include "ProfileText.h"

#include "Cp1251.h"

#include <QSet>

namespace {

bool IsSpace(char c) { return c == ' ' || c == '\t' || c == '\v' || c == '\f' || c == '\r'; }

QByteArray Trim(const QByteArray& text)
{
    qsizetype from = 0, to = text.size();
    while (from < to && IsSpace(text[from]))
        ++from;
    while (to > from && IsSpace(text[to - 1]))
        --to;
    return text.mid(from, to - from);
}

// Names match without regard to case, folded with the code page's letter pairs.
bool SameName(const QByteArray& a, const QByteArray& b)
{
    if (a.size() != b.size())
        return false;
    for (qsizetype i = 0; i < a.size(); ++i)
        if (Cp1251::ToLower(uchar(a[i])) != Cp1251::ToLower(uchar(b[i])))
            return false;
    return true;
}

QByteArray Folded(const QByteArray& name)
{
    QByteArray folded(name.size(), Qt::Uninitialized);
    for (qsizetype i = 0; i < name.size(); ++i)
        folded[i] = char(Cp1251::ToLower(uchar(name[i])));
    return folded;
}

bool IsQuote(char c) { return c == '"' || c == '\''; }

// One pair of matching quotes around the whole value is not part of it.
QByteArray Unquote(const QByteArray& value)
{
    if (value.size() >= 2 && IsQuote(value.front()) && value.back() == value.front())
        return value.mid(1, value.size() - 2);
    return value;
}

// Quotes where the value would not read back as written: spaces at its ends
// are trimmed by every reader, and quotes around it are stripped.
QByteArray Quoted(const QByteArray& value)
{
    if (value.isEmpty() || !(IsSpace(value.front()) || IsSpace(value.back()) || Unquote(value) != value))
        return value;
    return '"' + value + '"';
}

const QByteArray kBom("\xEF\xBB\xBF");

}  // namespace

ProfileText::Line ProfileText::Parse(const QByteArray& text, const QByteArray& end)
{
    Line line{text, end, Kind::Other, {}};
    const QByteArray t = Trim(text);
    if (t.isEmpty()) {
        line.kind = Kind::Blank;
    } else if (t.front() == ';') {
        line.kind = Kind::Comment;
    } else if (t.front() == '[' && t.lastIndexOf(']') > 0) {
        line.kind = Kind::Header;
        line.name = Trim(t.mid(1, t.lastIndexOf(']') - 1));
    } else if (const qsizetype eq = t.indexOf('='); eq > 0) {
        // A line "=value" has no name: it is kept but is no key.
        line.kind = Kind::Key;
        line.name = Trim(t.left(eq));
    }
    return line;
}

ProfileText::Line ProfileText::Make(const QByteArray& text) const { return Parse(text, m_end); }

ProfileText::ProfileText(const QByteArray& bytes) : m_end("\r\n")
{
    QByteArray data = bytes;
    if (data.startsWith(kBom)) {
        m_bom = kBom;
        data.remove(0, kBom.size());
    }
    qsizetype from = 0;
    while (from < data.size()) {
        const qsizetype lf = data.indexOf('\n', from);
        if (lf < 0) {
            m_lines.push_back(Parse(data.mid(from), QByteArray()));
            break;
        }
        const bool crlf = lf > from && data[lf - 1] == '\r';
        const qsizetype textEnd = crlf ? lf - 1 : lf;
        m_lines.push_back(Parse(data.mid(from, textEnd - from), crlf ? "\r\n" : "\n"));
        from = lf + 1;
    }
    if (!m_lines.empty() && !m_lines.front().end.isEmpty())
        m_end = m_lines.front().end;
}

QByteArray ProfileText::Bytes() const
{
    QByteArray out = m_bom;
    for (const Line& line : m_lines)
        out += line.text + line.end;
    return out;
}

std::vector<ProfileText::Span> ProfileText::Spans() const
{
    std::vector<Span> spans;
    for (size_t i = 0; i < m_lines.size(); ++i) {
        if (m_lines[i].kind != Kind::Header)
            continue;
        if (!spans.empty())
            spans.back().end = i;
        spans.push_back({i, m_lines.size()});
    }
    return spans;
}

const QHash<QByteArray, ProfileText::Span>& ProfileText::Index() const
{
    if (!m_index) {
        m_index.emplace();
        for (const Span& span : Spans())
            if (const QByteArray name = Folded(m_lines[span.header].name); !m_index->contains(name))
                m_index->insert(name, span);  // the first section of a name wins
    }
    return *m_index;
}

std::optional<ProfileText::Span> ProfileText::Find(const QByteArray& section) const
{
    const auto& index = Index();
    const auto it = index.constFind(Folded(Trim(section)));
    if (it == index.cend())
        return std::nullopt;
    return *it;
}

std::optional<size_t> ProfileText::FindKey(const Span& span, const QByteArray& key) const
{
    const QByteArray name = Trim(key);
    for (size_t i = span.header + 1; i < span.end; ++i)
        if (m_lines[i].kind == Kind::Key && SameName(m_lines[i].name, name))
            return i;
    return std::nullopt;
}

// One past the section's last key or stray line: blank lines and comments after
// it belong to what follows (usually the next section's header comment).
size_t ProfileText::BodyEnd(const Span& span) const
{
    size_t end = span.header + 1;
    for (size_t i = span.header + 1; i < span.end; ++i)
        if (m_lines[i].kind == Kind::Key || m_lines[i].kind == Kind::Other)
            end = i + 1;
    return end;
}

std::optional<QByteArray> ProfileText::Value(const QByteArray& section, const QByteArray& key) const
{
    const auto span = Find(section);
    if (!span)
        return std::nullopt;
    const auto at = FindKey(*span, key);
    if (!at)
        return std::nullopt;
    const QByteArray& text = m_lines[*at].text;
    return Unquote(Trim(text.mid(text.indexOf('=') + 1)));
}

QList<QByteArray> ProfileText::Sections() const
{
    QList<QByteArray> names;
    QSet<QByteArray> seen;
    for (const Span& span : Spans()) {
        const QByteArray& name = m_lines[span.header].name;
        if (const QByteArray folded = Folded(name); !seen.contains(folded)) {
            seen.insert(folded);
            names << name;
        }
    }
    return names;
}

QList<QByteArray> ProfileText::Keys(const QByteArray& section) const
{
    QList<QByteArray> names;
    const auto span = Find(section);
    if (!span)
        return names;
    QSet<QByteArray> seen;
    for (size_t i = span->header + 1; i < span->end; ++i) {
        const Line& line = m_lines[i];
        if (line.kind != Kind::Key)
            continue;
        if (const QByteArray folded = Folded(line.name); !seen.contains(folded)) {
            seen.insert(folded);
            names << line.name;
        }
    }
    return names;
}

bool ProfileText::HasSection(const QByteArray& section) const { return Find(section).has_value(); }

void ProfileText::Insert(size_t at, const Line& line)
{
    if (at > 0 && m_lines[at - 1].end.isEmpty())  // the file's last line had no line end
        m_lines[at - 1].end = m_end;
    m_index.reset();
    m_lines.insert(m_lines.begin() + ptrdiff_t(at), line);
}

bool ProfileText::Set(const QByteArray& section, const QByteArray& key, const QByteArray& value)
{
    const auto span = Find(section);
    if (!span) {
        if (!m_lines.empty() && m_lines.back().kind != Kind::Blank)
            Insert(m_lines.size(), Make(QByteArray()));
        Insert(m_lines.size(), Make('[' + Trim(section) + ']'));
        Insert(m_lines.size(), Make(Trim(key) + '=' + Quoted(value)));
        return true;
    }
    if (const auto at = FindKey(*span, key)) {
        if (Value(section, key) == value)
            return false;
        Line& line = m_lines[*at];
        line.text = line.name + '=' + Quoted(value);  // the key keeps the spelling it has in the file
        return true;
    }
    Insert(BodyEnd(*span), Make(Trim(key) + '=' + Quoted(value)));
    return true;
}

bool ProfileText::DeleteKey(const QByteArray& section, const QByteArray& key)
{
    bool changed = false;
    while (const auto span = Find(section)) {
        const auto at = FindKey(*span, key);
        if (!at)
            break;
        m_lines.erase(m_lines.begin() + ptrdiff_t(*at));
        m_index.reset();
        changed = true;
    }
    return changed;
}

// Every section of that name goes, so that none of its duplicates shows through.
// Comments and blank lines after a section's last key stay with what follows.
bool ProfileText::EraseSection(const QByteArray& section)
{
    bool changed = false;
    while (const auto span = Find(section)) {
        const size_t from = span->header, to = BodyEnd(*span);
        m_lines.erase(m_lines.begin() + ptrdiff_t(from), m_lines.begin() + ptrdiff_t(to));
        m_index.reset();
        // Do not leave the blank line that separated it doubled or leading the file.
        if (from < m_lines.size() && m_lines[from].kind == Kind::Blank &&
            (from == 0 || m_lines[from - 1].kind == Kind::Blank))
            m_lines.erase(m_lines.begin() + ptrdiff_t(from));
        else if (from == m_lines.size() && from > 0 && m_lines[from - 1].kind == Kind::Blank)
            m_lines.pop_back();
        changed = true;
    }
    return changed;
}
