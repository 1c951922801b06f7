#!/usr/bin/env bash
# Uses zylvndhal as another project would, three ways: installed (cmake
# --install into a temporary prefix) through find_package() and through
# pkg-config, and from the checkout through add_subdirectory(). Each consumer
# is built and run. Also checks that nothing unprefixed (function, cache
# entry, target) reaches a parent project, and what a Debian user finds
# beside the programs: man pages, bash completion, the licence and documents.
#
# usage: check_package.sh SOURCE_DIR BUILD_DIR C_COMPILER CXX_COMPILER [SANITIZE_FLAGS]
set -euo pipefail

src=$1 build=$2 cc=$3 cxx=$4 sanitize=${5:-}
consumer=$src/tests/package/consumer
jobs=${CMAKE_BUILD_PARALLEL_LEVEL:-4}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
fail() { echo "check_package: $*" >&2; exit 1; }

# A sanitized library needs its runtime in the program that loads it.
link_flags=()
[ -z "$sanitize" ] || link_flags=(-DCMAKE_EXE_LINKER_FLAGS="$sanitize")

echo "== functions and macros of the project"
bad=$(cd "$src" &&
      find . \( -path ./tests/package/consumer -o -path './build*' -o -path ./.git \) -prune -o \
           \( -name CMakeLists.txt -o -name '*.cmake' \) -print0 |
      xargs -0 grep -hoE '^[[:space:]]*(function|macro)\([[:space:]]*[A-Za-z0-9_]+' |
      sed -E 's/.*\([[:space:]]*//' | grep -v '^zylvndhal_' || true)
[ -z "$bad" ] || fail "functions without the zylvndhal_ prefix: $bad"

echo "== install into $work/prefix"
cmake --install "$build" --prefix "$work/prefix" >/dev/null
prefix=$work/prefix

echo "== installed programs find their libraries in the prefix"
for program in "$prefix"/bin/zylvndhal-cli "$prefix"/bin/zylvndhal_conformance \
               "$prefix"/bin/hw/*-service; do
    [ -x "$program" ] || fail "$program is not installed"
    "$program" --help >/dev/null || fail "$program --help failed"
    outside=$(ldd "$program" | grep -E 'zylvndhal|vendor\.tevo' | grep -v "=> $prefix/" || true)
    [ -z "$outside" ] || fail "$program loads libraries from outside the prefix: $outside"
done

echo "== run paths: \$ORIGIN-relative, never through lib/pkgconfig"
for file in "$prefix"/bin/zylvndhal-cli "$prefix"/bin/hw/*-service "$prefix"/lib/*.so; do
    runpath=$(readelf -d "$file" | sed -n 's/.*(RUNPATH).*\[\(.*\)\]/\1/p')
    [[ "$runpath" == '$ORIGIN'* ]] || fail "$file has the run path '$runpath'"
done

echo "== man pages, bash completion, licence and documents"
for page in man1/zylvndhal-cli.1 man8/vendor.tevo.hardware.zylvndhal@1.0-service.8; do
    [ -f "$prefix/share/man/$page" ] || fail "no man page $page"
    grep -q '^\.TH ' "$prefix/share/man/$page" && grep -q -- '-instance' "$prefix/share/man/$page" &&
        grep -q '^\.SH "SEE ALSO"' "$prefix/share/man/$page" ||
        fail "$page is no man page with the options and SEE ALSO"
done
for doc in LICENSE README.md install.md; do
    [ -s "$prefix/share/doc/zylvndhal/$doc" ] || fail "no share/doc/zylvndhal/$doc"
done
completion=$prefix/share/bash-completion/completions/zylvndhal-cli
[ -f "$completion" ] || fail "no bash completion installed"
mkdir -p "$work/sockets"
python3 -c 'import socket, sys; socket.socket(socket.AF_UNIX).bind(sys.argv[1])' \
        "$work/sockets/vendor.tevo.hardware.zylvndhal@1.0::IZylvndhal-lab"
complete_words() {  # complete_words WORD... : what Tab offers for the last word
    PATH=$prefix/bin:$PATH HIDL_SOCKET_DIR=$work/sockets bash -c '
        source "$0"; COMP_WORDS=("${@}"); COMP_CWORD=$(($# - 1)); _zylvndhal_cli
        printf "%s\n" "${COMPREPLY[@]}"' "$completion" zylvndhal-cli "$@"
}
while IFS='|' read -r words wanted; do
    # shellcheck disable=SC2086
    offered=$(complete_words $words | tr '\n' ' ')
    [[ " $offered" == *" $wanted "* ]] || fail "Tab after '$words' offers '$offered', not $wanted"
done <<'EOF_CASES'
mk|mkdir
rm|rmtree
-i l|lab
--instance l|lab
-i lab pi|ping
push --q|--quiet
--ver|--version
EOF_CASES

echo "== with the tests off, the conformance suite is still built and installed"
cmake -S "$src" -B "$work/no-tests" -G Ninja -DZYLVNDHAL_BUILD_TESTS=OFF >/dev/null
grep -q 'zylvndhal_conformance' "$work/no-tests/tests/conformance/cmake_install.cmake" ||
    fail "a build without the tests installs no conformance suite"

echo "== find_package, the consumer at C++14"
cmake -S "$consumer" -B "$work/installed" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
      -DCMAKE_CXX_COMPILER="$cxx" ${link_flags[@]+"${link_flags[@]}"} \
      -DCMAKE_PREFIX_PATH="$prefix" -DCONSUMER_CXX_STANDARD=14 >/dev/null
cmake --build "$work/installed" -j "$jobs" >/dev/null
"$work/installed/consumer"
HIDL_SOCKET_DIR=$work/no-sockets "$work/installed/client"

echo "== a missing Android library names the directory, the Debian package and the variable"
out=$(cmake -S "$consumer" -B "$work/no-android" -G Ninja -DCMAKE_CXX_COMPILER="$cxx" \
            -DCMAKE_PREFIX_PATH="$prefix" -DZYLVNDHAL_ANDROID_LIB_DIR="$work/nowhere" 2>&1) &&
    fail "configured without the Android libraries"
out=$(tr -s ' \n' '  ' <<<"$out")  # CMake wraps its messages
for text in "$work/nowhere" "apt-get install android-liblog-dev" ZYLVNDHAL_ANDROID_LIB_DIR; do
    [[ "$out" == *"$text"* ]] || fail "the missing library's message lacks $text: $out"
done

echo "== pkg-config"
pc=$(find "$prefix" -name zylvndhal.pc)
[ -n "$pc" ] || fail "no zylvndhal.pc installed"
pcdir=$(dirname "$pc")
# shellcheck disable=SC2046
"$cxx" -std=c++17 -Wall -Wextra -Werror $sanitize "$consumer/main.cpp" -o "$work/pc-consumer" \
    $(PKG_CONFIG_PATH=$pcdir pkg-config --cflags --libs zylvndhal)
"$work/pc-consumer"
runpath=$(readelf -d "$work/pc-consumer" | sed -n 's/.*(RUNPATH).*\[\(.*\)\]/\1/p')
[[ "$runpath" == "$prefix/lib:"* ]] || fail "a program linked through zylvndhal.pc runs with '$runpath'"
echo "== pkg-config, the client side alone: no implementation linked"
# shellcheck disable=SC2046
"$cxx" -std=c++17 -Wall -Wextra -Werror $sanitize "$consumer/client.cpp" -o "$work/pc-client" \
    $(PKG_CONFIG_PATH=$pcdir pkg-config --cflags --libs zylvndhal-client)
HIDL_SOCKET_DIR=$work/no-sockets "$work/pc-client"
! readelf -d "$work/pc-client" | grep -q halimpl || fail "zylvndhal-client.pc links the implementation"
# Moved elsewhere, the package still works, as pkg-config --define-prefix finds it.
mv "$prefix" "$work/moved"
pc=${pc/#$prefix/$work/moved}
# shellcheck disable=SC2046
"$cxx" -std=c++17 -Wall -Wextra -Werror $sanitize "$consumer/main.cpp" -o "$work/pc-moved" \
    $(PKG_CONFIG_PATH=$(dirname "$pc") pkg-config --define-prefix --cflags --libs zylvndhal)
"$work/pc-moved"
echo "== pkg-config below C++17: one message from the package, no errors from inside it"
# shellcheck disable=SC2046
out=$("$cxx" -std=c++14 -c "$consumer/main.cpp" -o "$work/cxx14.o" \
          $(PKG_CONFIG_PATH=$(dirname "$pc") pkg-config --define-prefix --cflags zylvndhal) 2>&1) &&
    fail "compiled at C++14"
[[ "$out" == *"need C++17 or later"* ]] || fail "no C++17 message at C++14: $out"
others=$(grep -E '(fatal )?error' <<<"$out" | grep -vE 'RequiresCxx17\.h|^ +[0-9]* *\|' || true)
[ -z "$others" ] || fail "errors beside the C++17 message: $others"
mv "$work/moved" "$prefix"

echo "== add_subdirectory, the consumer at the compiler's default standard"
cmake -S "$consumer" -B "$work/embedded" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
      -DCMAKE_C_COMPILER="$cc" -DCMAKE_CXX_COMPILER="$cxx" \
      -DCONSUMER_ZYLVNDHAL_SOURCE="$src" >/dev/null
# The cache is shared with the parent: every entry of ours carries our prefix.
bad=$(grep -oE '^[A-Za-z_][A-Za-z0-9_.-]*:' "$work/embedded/CMakeCache.txt" | tr -d : |
      grep -vE '^(CMAKE_|_CMAKE_|_GNUInstallDirs_|ZYLVNDHAL_|zylvndhal_|CONSUMER_|FIND_PACKAGE_MESSAGE_DETAILS_)' ||
      true)
[ -z "$bad" ] || fail "cache entries without a prefix: $bad"
cmake --build "$work/embedded" -j "$jobs" >/dev/null
"$work/embedded/consumer"
echo "check_package: all three ways work"
