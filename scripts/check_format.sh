#!/usr/bin/env bash
# Checks every C++ source and header against .clang-format with Debian's
# clang-format-14, and names the files that stray. Fix them with:
#   clang-format-14 -i FILE...
set -euo pipefail
cd "$(dirname "$0")/.."
mapfile -t files < <(find src tests bench fuzz \( -name '*.cpp' -o -name '*.h' \) -type f | sort)
clang-format-14 --dry-run -Werror "${files[@]}"
echo "format: ${#files[@]} files follow .clang-format"
