#!/usr/bin/env bash
# Installs the npm packages of the project's package-lock.json into
# DIR/node_modules with npm ci, unless that very lock is installed there
# already. The one package, playwright-core, drives the Chromium that Debian
# installs (/usr/bin/chromium); it downloads no browser.
# Usage: install-node-modules.sh DIR
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
dir=$1
mkdir -p "$dir"
if cmp -s "$root/package-lock.json" "$dir/package-lock.json" &&
    [ -f "$dir/node_modules/playwright-core/package.json" ]; then
    exit 0
fi
cp "$root/package.json" "$root/package-lock.json" "$dir/"
cd "$dir"
PLAYWRIGHT_SKIP_BROWSER_DOWNLOAD=1 npm ci --no-audit --no-fund --ignore-scripts --loglevel=error
