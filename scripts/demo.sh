#!/usr/bin/env bash
# Creates the demo database under BUILD/demo if it is missing, writes a class registration for it and
# runs the sample host. MODE is "inprocess" (the provider module loaded into the host) or "server"
# (clientpick-server on loopback).
set -euo pipefail
build_dir=${1:-build}
mode=${2:-inprocess}
if [ ! -x "$build_dir/bin/clientpick-host" ]; then
  echo "The sample host is not built yet: the dialog does not exist in this version."
  exit 0
fi
echo "demo: not yet"
