#!/usr/bin/env bash
# Renders the checked-in PNG sizes of the application icon from its SVG, so
# that building never needs an SVG renderer. Run it after editing the SVG.
# Needs rsvg-convert (Debian package librsvg2-bin).
set -euo pipefail
cd "$(dirname "$0")/../resources/icons"
svg=org.clipvane.Clipvane.svg
for size in 16 22 24 32 48 64 128 256; do
  mkdir -p "${size}x${size}"
  rsvg-convert --width "$size" --height "$size" "$svg" --output "${size}x${size}/org.clipvane.Clipvane.png"
done
