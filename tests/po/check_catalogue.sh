#!/bin/sh
# A PO file is well formed as gettext checks it (formats, header) and holds
# every text of the template, translated: none missing, none fuzzy.
#   check_catalogue.sh LANGUAGE.po TEMPLATE
set -eu
msgfmt --check --check-accelerators=_ -o /dev/null "$1"
msgcmp "$1" "$2"
stats=$(LC_ALL=C msgfmt --statistics -o /dev/null "$1" 2>&1)
case "$stats" in
  *fuzzy*|*untranslated*) echo "$1: $stats" >&2; exit 1 ;;
esac
echo "$1: $stats"
