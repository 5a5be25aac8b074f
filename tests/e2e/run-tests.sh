#!/usr/bin/env bash
# Runs the browser tests of this folder with node's test runner.
# Installs the node modules of package-lock.json into $QUILLET_E2E_MODULES (default: this folder)
# first; when they match the lock file already, nothing is installed.
# Environment: QUILLET_BIN_DIR, QUILLET_SOURCE_DIR (see harness.js), QUILLET_E2E_MODULES.
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
modules_root="${QUILLET_E2E_MODULES:-$here}"
chromium="${CHROMIUM:-/usr/bin/chromium}"

for tool in node npm "$chromium" "${FIREFOX:-/usr/bin/firefox-esr}" WebKitWebDriver Xvfb /usr/bin/python3; do
  if ! command -v "$tool" >/dev/null 2>&1; then
    echo "e2e: $tool is missing; scripts/setup installs it" >&2
    exit 1
  fi
done

# The copy of the lock file beside node_modules records what is installed there.
stamp="$modules_root/node_modules/.quillet-package-lock.json"
if ! cmp -s "$here/package-lock.json" "$stamp"; then
  mkdir -p "$modules_root"
  if [ "$modules_root" != "$here" ]; then
    cp "$here/package.json" "$here/package-lock.json" "$modules_root/"
  fi
  echo "e2e: installing node modules into $modules_root"
  install() {
    (cd "$modules_root" && NPM_CONFIG_UPDATE_NOTIFIER=false npm ci --no-audit --no-fund --prefer-offline)
  }
  # One more try after a failed download.
  install || install
  cp "$here/package-lock.json" "$stamp"
fi

# Every temporary file of the run (server folders, browser profiles) lives below one folder that
# is removed at the end, whatever happens.
run_tmp="$(mktemp -d "${TMPDIR:-/tmp}/quillet-e2e-run.XXXXXX")"
trap 'rm -rf "$run_tmp"' EXIT
export TMPDIR="$run_tmp"
export NODE_PATH="$modules_root/node_modules"
export CHROMIUM="$chromium"

cd "$here"
node --test --test-concurrency=1 "$here"/*.test.js
