#!/bin/bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Renders each manual page as man does for a reader and fails on any warning of groff or
# man, or on a page that renders empty.
# usage: check-pages.sh PAGE.1.gz...
set -u
if ! command -v man >/dev/null 2>&1; then
  echo "man is not installed (package man-db)" >&2
  exit 1
fi
failed=0
for page in "$@"; do
  out=$(mktemp) err=$(mktemp)
  LC_ALL=C.UTF-8 MANWIDTH=80 man --warnings -E UTF-8 -l "$page" >"$out" 2>"$err"
  status=$?
  if [ "$status" -ne 0 ] || [ -s "$err" ] || [ "$(wc -l <"$out")" -lt 10 ]; then
    echo "FAIL $page (status $status, $(wc -l <"$out") lines)"
    cat "$err"
    failed=1
  else
    echo "ok   $page"
  fi
  rm -f "$out" "$err"
done
exit "$failed"
