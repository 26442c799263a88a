#!/usr/bin/env bash
# Spell-checks the Russian texts users read: the string literals of the
# programs' sources (tests aside) and the help pages, with Debian's
# hunspell-ru. Words of the system's own (units, abbreviations, meter terms)
# are in scripts/spelling-words.txt. Prints each unknown word with where it
# stands and exits 1 when there is one.
set -euo pipefail
cd "$(dirname "$0")/.."

words=scripts/spelling-words.txt
literal='"(?:[^"\\]|\\.)*[А-Яа-яЁё](?:[^"\\]|\\.)*"'
sources=$(git ls-files '*.cpp' '*.h' '*.js' '*.desktop' | grep -v -e '/tests/' -e '^fuzz/' -e '^bench/')

texts() {
    # shellcheck disable=SC2086
    grep -ohP "$literal" $sources
    git ls-files '*.desktop' | xargs -r grep -h '\[ru\]='
    git ls-files 'help/*.html' | xargs sed -e 's/<[^>]*>/ /g'
}

unknown=$(texts | grep -oP '[А-Яа-яЁё]+' | sort -u | hunspell -d ru_RU -p "$words" -l | sort -u || true)
[ -z "$unknown" ] && { echo "check-spelling: every word known"; exit 0; }
for w in $unknown; do
    echo "$w:"
    # shellcheck disable=SC2086
    grep -nwF "$w" $sources $(git ls-files 'help/*.html') | head -3 | sed 's/^/    /'
done
exit 1
