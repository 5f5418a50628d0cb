#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Renders the PNG sizes of Tonvale's icon from tonvale.svg (needs rsvg-convert,
# Debian package librsvg2-bin). The PNGs are committed, so building needs no renderer.
set -euo pipefail
cd "$(dirname "$0")"
for size in 16 24 32 48 64 128 256; do
  rsvg-convert -w "$size" -h "$size" tonvale.svg -o "tonvale-$size.png"
done
