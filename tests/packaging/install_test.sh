#!/usr/bin/env bash
# The Debian packages as a user gets them: all built with cpack from the build
# tree, checked by lintian, unpacked into fresh folders; the desktop programs'
# entries, icons and AppStream files checked and each installed program (the
# editions and the receiving window) started from there under a real X server
# (run this through with-xvfb.sh), with only the fonts its package declares;
# the receiver's package checked to stand alone, without Qt or fonts.
#
#   install_test.sh CPACK BUILD-DIR SOURCE-DIR [SEND-WM-DELETE]
#
# Without SEND-WM-DELETE the build has no editions: only the receiver's
# package is expected and checked, and no X server is needed. FILEHAND_BUILD_CONFIG
# names the build's configuration (Debug, RelWithDebInfo, ...).
set -uo pipefail
source "$(dirname "$0")/../support/x_windows.sh"
cpack=$1 build=$(realpath "$2") source=$(realpath "$3") send_wm_delete=${4:+$(realpath "$4")}
work=$(mktemp -d)
pid= holder=
if [ -n "$send_wm_delete" ]; then
    # The X server resets when its last client leaves, and refuses connections while
    # it does: one quiet client holds it up from one program to the next.
    xprop -root -spy >/dev/null 2>&1 &
    holder=$!
fi
cleanup() {
    [ -n "$pid" ] && kill "$pid" 2>/dev/null
    [ -n "$holder" ] && kill "$holder" 2>/dev/null
    rm -rf "$work"
}
trap cleanup EXIT
failures=0
fail() { echo "FAIL: $*" >&2; failures=$((failures + 1)); }
fatal() { echo "FAIL: $*" >&2; exit 1; }

# The packages, one a line: its name, whether every build makes it or only one
# with the editions, and the programs it installs in /usr/bin, each with its
# manual page. What every package gets checked for (lintian, its documents, a
# dependency for each library its programs link) follows from this table.
package_table=(
    "filestream-receive always filestream-receive"
    "quorlan-pellory editions Quorlan Pellory"
    "filestream-receive-qt editions filestream-receive-qt"
)
version=$(sed -n 's/^set(CPACK_PACKAGE_VERSION "\(.*\)")$/\1/p' "$build/CPackConfig.cmake")
packages=()
declare -A deb_of root_of programs_of
for line in "${package_table[@]}"; do
    read -r name made programs <<<"$line"
    [ "$made" = editions ] && [ -z "$send_wm_delete" ] && continue
    packages+=("$name")
    deb_of[$name]=$work/out/${name}_${version}_amd64.deb root_of[$name]=$work/root-$name programs_of[$name]=$programs
done
"$cpack" -G DEB --config "$build/CPackConfig.cmake" -B "$work/out" >"$work/cpack.log" 2>&1 ||
    { cat "$work/cpack.log" >&2; fatal "cpack failed"; }
found=$(cd "$work/out" && ls *.deb | LC_ALL=C sort | tr '\n' ' ')
expected=$(for name in "${packages[@]}"; do echo "$(basename "${deb_of[$name]}")"; done | LC_ALL=C sort | tr '\n' ' ')
[ "$found" = "$expected" ] || fatal "expected the packages $expected(version $version), found: $found"
for name in "${packages[@]}"; do
    dpkg -x "${deb_of[$name]}" "${root_of[$name]}" || fatal "dpkg -x ${deb_of[$name]} failed"
done
receiver_deb=${deb_of[filestream-receive]} receiver_root=${root_of[filestream-receive]}
deb=${deb_of[quorlan-pellory]:-} root=${root_of[quorlan-pellory]:-}
window_deb=${deb_of[filestream-receive-qt]:-} window_root=${root_of[filestream-receive-qt]:-}

# --- Lintian, as Debian checks its own packages ------------------------------
# Errors and warnings fail; so does hardening-no-fortify-functions, an
# informational tag: the programs are built with checked buffer functions.
# Those need optimisation, so a Debug build has none: the packages are made
# from an optimised build (the default, RelWithDebInfo, or Release), and in a
# Debug build that one check is skipped, saying so.
fortified=1 config=${FILEHAND_BUILD_CONFIG:-}
if [ "${config,,}" = debug ]; then
    fortified=0
    echo "NOTE: the packages are made from an optimised build (RelWithDebInfo, the default, or Release)." \
        "This is a Debug build, which has no fortified buffer functions, so the hardening check" \
        "(lintian's hardening-no-fortify-functions) is skipped."
fi
# lintian finds a program fortified by the checked functions it calls; a
# program whose code makes no buffer call of a size the compiler knows calls
# none, however it was built. The window is one: Qt words and formats all it
# shows, and its engine, built once for both receiving programs, is checked in
# the command's package, whose messages it formats.
nothing_to_fortify=" filestream-receive-qt "
for name in "${!deb_of[@]}"; do
    package=${deb_of[$name]}
    lintian --fail-on error,warning --display-info "$package" 2>&1 | grep -v 'running with root privileges' >"$work/lintian.log"
    [ "${PIPESTATUS[0]}" -eq 0 ] || { cat "$work/lintian.log" >&2; fail "lintian: $(basename "$package")"; }
    [[ $nothing_to_fortify == *" $name "* ]] && continue
    [ $fortified -eq 1 ] && grep 'hardening-no-fortify-functions' "$work/lintian.log" >&2 &&
        fail "lintian: $(basename "$package") unfortified"
done

# --- What each package carries besides its programs ---------------------------
# Compressed as Debian wants: gzip -9 with no name and no time stamp.
reproducible_gzip() { # FILE: the header's flags byte names no file, its time is 0, its level is best
    local header
    header=$(od -An -tx1 -N10 "$1" | tr -d ' \n')
    [[ $header == 1f8b08* ]] && (( (16#${header:6:2} & 8) == 0 )) && [ "${header:8:8}" = 00000000 ] &&
        [ "${header:16:2}" = 02 ]
}
for package in "${packages[@]}"; do
    tree=${root_of[$package]} pages=${programs_of[$package]}
    doc=$tree/usr/share/doc/$package
    grep -qx 'Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/' "$doc/copyright" &&
        grep -qx 'License: Expat' "$doc/copyright" && grep -q 'The Quorlan developers' "$doc/copyright" ||
        fail "$package: no machine-readable copyright naming the Expat license and its holder"
    # The full license text, as in LICENSE.
    sed -n '/^ Permission is hereby granted/,$p' "$doc/copyright" | sed 's/^ //; s/^\.$//' >"$work/license"
    sed -n '/^Permission is hereby granted/,$p' "$source/LICENSE" | cmp -s - "$work/license" ||
        fail "$package: the copyright's license text differs from LICENSE"
    reproducible_gzip "$doc/changelog.gz" || fail "$package: changelog.gz is not gzip -9n"
    zcat "$doc/changelog.gz" | head -1 | grep -q "^$package ($version) " ||
        fail "$package: the changelog's first entry is not $package ($version)"
    for page in $pages; do
        man_page=$tree/usr/share/man/man1/$page.1.gz
        reproducible_gzip "$man_page" || { fail "$package: no gzip -9n manual page for $page"; continue; }
        # As man shows it: the NAME line names the program.
        MANWIDTH=200 man -l "$man_page" 2>/dev/null | sed -n '/^NAME/{n;p;q}' | grep -q "^ *$page - " ||
            fail "$package: the manual page of $page has no NAME line for it"
    done
done
shared=$(for package in "${packages[@]}"; do dpkg-deb -f "${deb_of[$package]}" Description | head -1; done | sort | uniq -d)
[ -z "$shared" ] || fail "packages share one description: $shared"

listed_in() { tr ',|' '\n\n' <<<"$1" | sed 's/^ *//; s/[ (].*//' | grep -qx "$2"; }
# The installed packages that ship FILE, one a line. dpkg knows a file by the
# path its package lists, and with the merged /usr that may be the other half
# of the pair (/lib/x/libc.so.6 shipped as /usr/lib/x/libc.so.6, or the other
# way round) or only the file a link leads to; for a path moved by a diversion
# it answers with "diversion by ..." lines, which name no shipper. So each of
# those paths is asked in turn, and the first that a package lists is the
# answer. A file nothing lists gives what dpkg said, and fails.
owner() {
    local path=$1 candidates=() candidate answer shippers said=
    candidates=("$path" "$(merged_twin "$path")" "$(realpath -e "$path" 2>/dev/null)")
    candidates+=("$(merged_twin "${candidates[2]}")")
    for candidate in "${candidates[@]}"; do
        [ -n "$candidate" ] && [[ $said != *"[dpkg -S $candidate:"* ]] || continue
        answer=$(dpkg -S "$candidate" 2>&1)
        # "pkg[:arch][, pkg[:arch]...]: PATH" for this very path; diversion lines have "by".
        shippers=$(grep -v '^diversion by ' <<<"$answer" | awk -v path="$candidate" '
            { i = index($0, ": "); if (substr($0, i + 2) != path) next
              n = split(substr($0, 1, i - 1), packages, ", ")
              for (p = 1; p <= n; p++) { sub(/:.*/, "", packages[p]); print packages[p] } }' | sort -u)
        [ -n "$shippers" ] && { echo "$shippers"; return 0; }
        said+=" [dpkg -S $candidate: $(tr '\n' ' ' <<<"$answer" | sed 's/ $//')]"
    done
    echo "could not tell which installed package ships $path; dpkg said:$said"
    return 1
}
merged_twin() { # PATH: the same file by the other path that the merged /usr gives it, if any
    case $1 in
    /usr/bin/* | /usr/sbin/* | /usr/lib/* | /usr/lib32/* | /usr/lib64/* | /usr/libx32/*) echo "${1#/usr}" ;;
    /bin/* | /sbin/* | /lib/* | /lib32/* | /lib64/* | /libx32/*) echo "/usr$1" ;;
    esac
}
# Whether any of PACKAGES (one a line) is named in the Depends-like field FIELD.
any_listed_in() { # FIELD PACKAGES
    local package
    for package in $2; do listed_in "$1" "$package" && return 0; done
    return 1
}
# Every library BINARY links is in a package that DEPENDS (a Depends field) names,
# and it finds them where the system keeps them, never in the build tree.
check_links() { # BINARY DEPENDS
    local binary=$1 program library path package
    program=$(basename "$1")
    for library in $(readelf -d "$binary" | sed -n 's/.*(NEEDED).*\[\(.*\)\]/\1/p'); do
        path=$(env -u LD_LIBRARY_PATH ldd "$binary" | awk -v lib="$library" '$1 == lib && $3 ~ /^\// {print $3; exit}')
        [ -n "$path" ] || path=$(env -u LD_LIBRARY_PATH ldd "$binary" | awk -v lib="$library" '$1 ~ "/" lib "$" {print $1; exit}')
        package=$(owner "$path") || { fail "$program: $library ($path): $package"; continue; }
        any_listed_in "$2" "$package" ||
            fail "$program links $library ($path) from $(echo $package), which its package does not depend on"
    done
    readelf -d "$binary" | grep -E 'RPATH|RUNPATH' && fail "$program carries a run-time search path"
}
for package in "${packages[@]}"; do
    for program in ${programs_of[$package]}; do
        binary=${root_of[$package]}/usr/bin/$program
        [ -x "$binary" ] || { fail "$package: usr/bin/$program is missing"; continue; }
        check_links "$binary" "$(dpkg-deb -f "${deb_of[$package]}" Depends)"
    done
done

# --- The receiver's package: the command alone, no Qt, no fonts ---------------
receiver=$receiver_root/usr/bin/filestream-receive
receiver_files=$(cd "$receiver_root" && find . -type f | sort | tr '\n' ' ')
[ "$receiver_files" = "./usr/bin/filestream-receive ./usr/share/doc/filestream-receive/changelog.gz ./usr/share/doc/filestream-receive/copyright ./usr/share/locale/zh_TW/LC_MESSAGES/filestream-receive.mo ./usr/share/man/man1/filestream-receive.1.gz " ] ||
    fail "unexpected files in the receiver's package: $receiver_files"
receiver_depends=$(dpkg-deb -f "$receiver_deb" Depends)
echo "filestream-receive Depends: $receiver_depends"
grep -qiE 'qt|font|x11|xcb' <<<"$receiver_depends $(dpkg-deb -f "$receiver_deb" Recommends)" &&
    fail "the receiver's package pulls in a desktop: $receiver_depends"
readelf -d "$receiver" | grep -qiE 'NEEDED.*(qt|x11|xcb)' && fail "the receiver links a desktop library"
[ "$("$receiver" --version)" = "filestream-receive $version" ] || fail "the installed receiver's --version: $("$receiver" --version)"

if [ -z "$send_wm_delete" ]; then
    [ $failures -eq 0 ] || exit 1
    echo "package ${packages[*]} ($version): lintian-clean, installed and validated"
    [ $fortified -eq 1 ] || echo "(not checked for fortified functions: a Debug build; packages are made from an optimised build)"
    exit 0
fi

# --- What the desktop packages depend on ----------------------------------------
declare -A depends_of recommends_of
desktop_packages=(quorlan-pellory filestream-receive-qt)
for package in "${desktop_packages[@]}"; do
    depends_of[$package]=$(dpkg-deb -f "${deb_of[$package]}" Depends)
    recommends_of[$package]=$(dpkg-deb -f "${deb_of[$package]}" Recommends)
    echo "$package Depends: ${depends_of[$package]}"
    echo "$package Recommends: ${recommends_of[$package]}"
    listed_in "${depends_of[$package]}" libqt6widgets6 || fail "$package: no dependency on Qt Widgets: dpkg-shlibdeps did not run?"
done
# The window installs on a machine without the editions.
listed_in "${depends_of[filestream-receive-qt]}" quorlan-pellory && fail "the window's package depends on the editions"

# --- The window's manual page in Traditional Chinese, where man -L zh_TW looks ----
page=$window_root/usr/share/man/zh_TW/man1/filestream-receive-qt.1.gz
if reproducible_gzip "$page"; then
    found=$(MANPATH=$window_root/usr/share/man man -L zh_TW -w filestream-receive-qt 2>&1)
    [ "$found" = "$page" ] || fail "man -L zh_TW filestream-receive-qt finds: $found"
    LC_ALL=C.UTF-8 MANWIDTH=200 man -l "$page" 2>/dev/null | sed -n '/^名稱/{n;p;q}' | grep -q '^ *filestream-receive-qt - ' ||
        fail "filestream-receive-qt: the Traditional Chinese manual page has no 名稱 (NAME) line for it"
else
    fail "filestream-receive-qt: no gzip -9n Traditional Chinese manual page"
fi

# --- Desktop entries, theme icons and AppStream files ----------------------------
for package in "${desktop_packages[@]}"; do
    tree=${root_of[$package]}
    read -ra programs <<<"${programs_of[$package]}"
    entries=("$tree"/usr/share/applications/*.desktop)
    [ ${#entries[@]} -eq ${#programs[@]} ] || fail "$package: expected ${#programs[@]} desktop entries, found: ${entries[*]}"
    for entry in "${entries[@]}"; do
        [ -f "$entry" ] || continue
        desktop-file-validate "$entry" || fail "$(basename "$entry") does not validate"
        exec=$(sed -n 's/^Exec=//p' "$entry")
        [ -x "$tree/usr/bin/$exec" ] || fail "$(basename "$entry"): Exec=$exec is not an installed program"
        icon=$(sed -n 's/^Icon=//p' "$entry")
        compgen -G "$tree/usr/share/icons/hicolor/*/apps/$icon.*" >/dev/null ||
            fail "$(basename "$entry"): Icon=$icon is not in the hicolor theme"
    done
    # One valid AppStream file for each program, naming its entry.
    metainfo=("$tree"/usr/share/metainfo/*.metainfo.xml)
    [ ${#metainfo[@]} -eq ${#programs[@]} ] || fail "$package: expected ${#programs[@]} AppStream files, found: ${metainfo[*]}"
    for file in "${metainfo[@]}"; do
        [ -f "$file" ] || continue
        appstreamcli validate --no-net "$file" >"$work/appstream.log" 2>&1 ||
            { cat "$work/appstream.log" >&2; fail "$(basename "$file") does not validate"; }
        launchable=$(sed -n 's:.*<launchable type="desktop-id">\(.*\)</launchable>.*:\1:p' "$file")
        [ -f "$tree/usr/share/applications/$launchable" ] || fail "$(basename "$file") launches $launchable, which is not installed"
    done
done
# The editions' icons at the sizes their icon files carry, and no other.
for icon in quorlan:32 quorlan:16 pellory:32; do
    name=${icon%:*} size=${icon#*:}
    png=$root/usr/share/icons/hicolor/${size}x$size/apps/$name.png
    description=$(file -b "$png")
    [[ $description == "PNG image data, $size x $size,"* ]] || fail "$name at ${size}x$size: $description"
done
found_icons=$(cd "$root/usr/share/icons/hicolor" && ls -d */apps/*.png | sort | tr '\n' ' ')
[ "$found_icons" = "16x16/apps/quorlan.png 32x32/apps/pellory.png 32x32/apps/quorlan.png " ] ||
    fail "unexpected theme icons: $found_icons"
# The window's, drawn to scale.
[[ $(file -b "$window_root/usr/share/icons/hicolor/scalable/apps/filestream-receive-qt.svg") == "SVG Scalable Vector Graphics image"* ]] ||
    fail "the window has no scalable theme icon"

# --- The fonts each desktop package declares ------------------------------------
# What the packages declare must be enough, whatever else the machine has: each
# program runs with only the files of its package's declared font packages
# visible to fontconfig (a configuration of the test's own, FONTCONFIG_FILE),
# not the machine's other fonts. A font package is one named fonts-* (Debian's
# name for them) or one that ships font files; every entry of Depends and
# Recommends that names one is a group, and where a group has alternatives,
# each one installed here must be enough: the programs run once for each way
# of choosing one of every group. A recommended group none of which is
# installed here is left out, as a user who declines recommendations has it;
# a required one can't be, and fails.
font_files() { # PACKAGE: the font files it installed, one a line
    dpkg -L "$1" 2>/dev/null | grep -E '\.(ttf|ttc|otf|pfb|pfa|pcf|pcf\.gz)$' | while read -r file; do
        [ -f "$file" ] && echo "$file"
    done
}
declarations() { # FIELD VALUE: each entry of the field, "FIELD ALTERNATIVE|ALTERNATIVE...", versions left out
    tr ',' '\n' <<<"$2" | sed 's/([^)]*)//g; s/^ *//; s/ *$//; s/ *| */|/g' | grep -v '^$' | sed "s/^/$1 /"
}
declare -A font_sets_of
font_set_count=0
for package in "${desktop_packages[@]}"; do
    sets=("")
    while read -r field group; do
        alternatives=() installed=()
        fonts_named=0
        for alternative in $(tr '|' ' ' <<<"$group"); do
            alternatives+=("$alternative")
            [[ $alternative == fonts-* ]] && fonts_named=1
            [ -n "$(font_files "$alternative")" ] && installed+=("$alternative")
        done
        [ ${#installed[@]} -eq 0 ] && [ $fonts_named -eq 0 ] && continue
        if [ ${#installed[@]} -eq 0 ]; then
            if [ "$field" = Depends ]; then
                fail "$package: cannot check its fonts: none of $group is installed here"
            else
                echo "NOTE: $package: $group, recommended, is not installed here; checked without it"
            fi
            continue
        fi
        [ ${#installed[@]} -lt ${#alternatives[@]} ] &&
            echo "NOTE: $package: of $group, only ${installed[*]} is installed here, and checked"
        chosen=()
        for set in "${sets[@]}"; do
            for alternative in "${installed[@]}"; do chosen+=("${set:+$set }$alternative"); done
        done
        sets=("${chosen[@]}")
    done < <(declarations Depends "${depends_of[$package]}"; declarations Recommends "${recommends_of[$package]}")
    # Each set of font packages as a fontconfig configuration: the system's,
    # for how it matches and renders, with every font refused but their files.
    for set in "${sets[@]}"; do
        font_set_count=$((font_set_count + 1))
        fonts=$work/fonts-$font_set_count
        mkdir -p "$fonts"
        files=$(for font_package in $set; do font_files "$font_package"; done | sort -u)
        {
            echo '<?xml version="1.0"?>'
            echo '<!DOCTYPE fontconfig SYSTEM "urn:fontconfig:fonts.dtd">'
            echo '<fontconfig>'
            echo '  <include ignore_missing="yes">/etc/fonts/fonts.conf</include>'
            echo '  <selectfont>'
            echo '    <rejectfont><pattern/></rejectfont>'
            echo '    <acceptfont>'
            sed 's|.*|      <pattern><patelt name="file"><string>&</string></patelt></pattern>|' <<<"$files"
            echo '    </acceptfont>'
            echo '  </selectfont>'
            echo '</fontconfig>'
        } >"$fonts/fonts.conf"
        visible=$(FONTCONFIG_FILE=$fonts/fonts.conf fc-list --format '%{file}\n' | sort -u)
        # fc-list names only the files that hold a face; every one of them must be of the set.
        extra=$(comm -13 <(echo "$files") <(echo "$visible"))
        [ -z "$extra" ] || fail "fontconfig shows other fonts than those of ($set): $(echo $extra)"
        echo "$set" >"$fonts/packages"
        font_sets_of[$package]+=" $fonts"
    done
done

# --- Each installed program, started from its entry's Exec --------------------
# Its window appears with the class the entry names (the desktop matches windows
# to entries by it), every character of its texts is drawn in a font of the
# ones its package declares (FONTS, a configuration above), and every Qt plugin
# and Qt translation it loads comes from a package that its package depends on
# or recommends: what no library link reveals. Given a language, it is started
# as a desktop in that language starts it, and its window's title is awaited.
texts_of() { # PROGRAM [LANG]: where its texts come from, as font_coverage.py reads them
    local translations=$source/receiver/window/translations/filestream-receive-qt
    case $1 in
    Quorlan) echo "rc:$source/quorlan/Quorlan.rc" ;;
    Pellory) echo "pascal:$source/pellory/Unit1.dfm c:$source/pellory/Unit1.cpp" ;;
    filestream-receive-qt)
        if [ -n "${2:-}" ]; then
            echo "ts:${translations}_${2%%.*}.ts"
        else
            echo "ts-source:${translations}_zh_TW.ts ts:${translations}_en.ts"
        fi
        ;;
    esac
}
start_program() { # PACKAGE PROGRAM FONTS [LANG TITLE]
    local package=$1 program=$2 fonts=$3 language=${4:-} title=${5:-}
    local tree=${root_of[$1]} depends=${depends_of[$1]} recommends=${recommends_of[$1]}
    local entry class exec window maps loaded extras file shipper status name coverage
    local run
    run="$program${language:+ under LANG=$language} with the fonts of ($(cat "$fonts/packages"))"
    entry=$tree/usr/share/applications/${program,,}.desktop
    [ -f "$entry" ] || { fail "no entry for $program"; return; }
    class=$(sed -n 's/^StartupWMClass=//p' "$entry")
    [ "$class" = "$program" ] || fail "$program: StartupWMClass=$class"
    exec=$(sed -n 's/^Exec=//p' "$entry")
    local environment=(-u LD_LIBRARY_PATH -u QT_PLUGIN_PATH -u FONTCONFIG_PATH)
    [ -z "$language" ] || environment+=(-u LC_ALL -u LC_MESSAGES -u LANGUAGE "LANG=$language")
    environment+=("FONTCONFIG_FILE=$fonts/fonts.conf")
    (cd "$work" && exec env "${environment[@]}" PATH="$tree/usr/bin:/usr/bin:/bin" "$exec") \
        2>"$work/$program.err" &
    pid=$!
    window=$(find_window "$pid" --class "^$class\$")
    if [ -z "$window" ]; then
        fail "$run: no window of class $class appeared"
        sed "s/^/  $program: /" "$work/$program.err" >&2
        kill "$pid" 2>/dev/null; wait "$pid" 2>/dev/null; pid=
        return
    fi
    maps=/proc/$pid/maps
    if [ -n "$title" ]; then
        name=$(xdotool getwindowname "$window")
        [ "$name" = "$title" ] || fail "$run: the window's title is \"$name\", not \"$title\""
    fi
    # The text is drawn once the window shows, and its fonts are loaded then.
    # shellcheck disable=SC2046
    coverage=$(python3 "$source/tests/packaging/font_coverage.py" "$pid" 10 $(texts_of "$program" "$language")) ||
        fail "$run draws text in no font: $coverage"
    loaded=$(awk '$6 ~ /^\// {print $6}' "$maps" | sort -u)
    grep -qF "$build/" <<<"$loaded" && fail "$run loads files from the build tree: $(grep -F "$build/" <<<"$loaded")"
    grep -qF "$source/" <<<"$loaded" && fail "$run loads files from the source tree: $(grep -F "$source/" <<<"$loaded")"
    grep -qx "$tree/usr/bin/$program" <<<"$loaded" || fail "$run: Exec=$exec did not start the installed program"
    extras=$(grep -E '/fonts/.*\.(ttf|ttc|otf)$|/qt6/plugins/|/qt6/translations/' <<<"$loaded")
    grep -qE '/fonts/' <<<"$extras" || fail "$run loaded no font"
    for file in $extras; do
        shipper=$(owner "$file") || { fail "$run: $file: $shipper"; continue; }
        any_listed_in "$depends" "$shipper" || any_listed_in "$recommends" "$shipper" ||
            fail "$run loads $file from $(echo $shipper), which its package neither depends on nor recommends"
    done
    "$send_wm_delete" "$window"
    for _ in $(seq 100); do kill -0 "$pid" 2>/dev/null || break; sleep 0.1; done
    if kill -0 "$pid" 2>/dev/null; then
        fail "$run did not end when its window was closed"
        kill "$pid"
    fi
    wait "$pid"; status=$?; pid=
    [ $status -lt 128 ] || fail "$run died with signal $((status - 128))"
    echo "$run: window $window ($class), fonts, plugins and translations: $(grep -oE '[^/]+$' <<<"$extras" | tr '\n' ' ')"
}
for package in "${desktop_packages[@]}"; do
    for fonts in ${font_sets_of[$package]}; do
        for program in ${programs_of[$package]}; do
            start_program "$package" "$program" "$fonts"
        done
    done
done
for fonts in ${font_sets_of[filestream-receive-qt]}; do
    start_program filestream-receive-qt filestream-receive-qt "$fonts" zh_TW.UTF-8 接收檔案
done

[ $failures -eq 0 ] || exit 1
echo "packages ${packages[*]} ($version): lintian-clean, installed, validated and started"
[ $fortified -eq 1 ] || echo "(not checked for fortified functions: a Debug build; packages are made from an optimised build)"
