#!/usr/bin/env bash
# clang-format (the tree matches the checked-in style) and clang-tidy (the
# checked-in checks, clean) over the library and the tool. The sources are
# found by name, so that a checkout without its repository (an unpacked
# archive) is checked the same; build trees are not sources.
set -euo pipefail
cd "$(dirname "$0")/.."
sources() {
  find "$@" -path ./build -prune -o -path ./.git -prune -o -type f \( -name '*.cpp' -o -name '*.h' -o -name '*.c' \) -print
}

echo "clang-format: checking the tree"
sources . | sort | xargs clang-format --dry-run -Werror

echo "clang-tidy: checking the library and the tool"
# Any clang build gives the compile database; CI has built the sanitizer one.
cmake --preset asan >/dev/null
cmake --build --preset asan >/dev/null  # generated sources and the compile database
# The Windows parts are not in this build's compile database.
sources ./interface ./wav ./recorder ./platform ./tools | grep -E '\.(cpp|c)$' |
  grep -v -e '/win32/' -e '^\./interface/dll_main\.cpp$' | sort |
  xargs -P "$(nproc)" -n 4 clang-tidy -p build/asan --quiet 2>/dev/null
echo "static checks: clean"
