#!/bin/sh
# The command's translatable texts as a gettext template: every _("..."),
# _n("...", "...") and N_("...") in the receiver's sources (the window, in window/, has catalogues
# of its own). The build's update target and the completeness test both run
# this, so that they extract alike.
#
#   extract.sh XGETTEXT OUTPUT.pot
set -eu
xgettext=$1 output=$(realpath -m "$2")
cd "$(dirname "$0")/.."
"$xgettext" --language=C++ --from-code=UTF-8 --keyword=_ --keyword=_n:1,2 --keyword=N_ --add-comments=TRANSLATORS: \
    --add-location=file --sort-output --package-name=filestream-receive \
    --copyright-holder="The Quorlan developers" \
    --msgid-bugs-address=maintainers@users.noreply.c-seed-89c19c39.example -o "$output" ./*.cpp ./*.h
