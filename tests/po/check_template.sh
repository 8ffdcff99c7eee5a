#!/bin/sh
# The template in po/ is what tools/make_pot makes from the declarations now.
#   check_template.sh MAKE_POT TEMPLATE SCRATCH
set -eu
"$1" "$3"
if ! cmp -s "$3" "$2"; then
  diff -u "$2" "$3" || true
  echo "po/: the template no longer matches the screens; run $1 $2, then msgmerge each PO file" >&2
  exit 1
fi
