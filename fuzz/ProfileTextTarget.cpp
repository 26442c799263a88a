// The profile-file text: parsed, read back, and edited; an edit must be read
// back as made and must survive writing the text out and parsing it again.
#include "FuzzInput.h"
#include "FuzzTargets.h"

#include "ProfileText.h"

namespace {

// What an edit may name: no line end, no brackets that would end a header, no
// '=' in a key, no blanks around a name (the parser trims them).
QByteArray Name(QByteArray text, bool key)
{
    for (char& c : text)
        if (c == '\r' || c == '\n' || c == '[' || c == ']' || c == ';' || (key && c == '='))
            c = '_';
    text = text.trimmed();
    return text.isEmpty() ? QByteArray("x") : text;
}

}  // namespace

int FuzzProfileText(const uint8_t* data, size_t size)
{
    FuzzInput in(data, size);
    const QByteArray section = Name(in.Piece(), false);
    const QByteArray key = Name(in.Piece(), true);
    QByteArray value = in.Piece();
    value.replace('\r', ' ').replace('\n', ' ');
    value = value.trimmed();
    ProfileText text(in.Rest());

    for (const QByteArray& s : text.Sections())
        for (const QByteArray& k : text.Keys(s))
            FuzzCheck(text.Value(s, k).has_value(), "a listed key has a value");
    FuzzCheck(ProfileText(text.Bytes()).Bytes() == text.Bytes(), "the text is kept byte for byte");

    text.Set(section, key, value);
    FuzzCheck(text.Value(section, key) == value, "a value reads back as set");
    const ProfileText reread(text.Bytes());
    FuzzCheck(reread.Value(section, key) == value, "a value reads back after writing");
    text.DeleteKey(section, key);
    FuzzCheck(!text.Value(section, key), "a deleted key is gone");
    text.EraseSection(section);
    FuzzCheck(!text.HasSection(section), "an erased section is gone");
    return 0;
}
