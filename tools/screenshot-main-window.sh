#!/usr/bin/env bash
# Renders the main window (each tab, both views of the group tab) into docs/*.png under
# the offscreen platform. Run from anywhere; builds the tool in build-screenshots/.
set -euo pipefail
cd "$(dirname "$0")/.."
cmake -S . -B build-screenshots -G Ninja -DCMAKE_BUILD_TYPE=Release -DFLOCKPOST_BUILD_TESTS=OFF >/dev/null
cmake --build build-screenshots -j2 --target flockpost_screenshots
QT_QPA_PLATFORM=offscreen build-screenshots/bin/flockpost_screenshots docs
