#!/usr/bin/env bash
# The engine suite (its unit tests and its integration tests against the loopback SIP services)
# built with AddressSanitizer, UndefinedBehaviorSanitizer and LeakSanitizer in a build folder of its
# own. Any sanitizer report fails the run; only the sound library's own leak is suppressed (in the
# test harness).
# Usage: scripts/sanitized_engine_tests.sh BUILD_DIR [--build-only]
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="${1:?usage: sanitized_engine_tests.sh BUILD_DIR}"
units=(unit_engine_before_setup_test unit_engine_events_test unit_engine_forward_events_test
       unit_engine_root_ca_test unit_engine_texts_test unit_engine_registration_upkeep_test)
bash "$here/scripts/sanitized_build.sh" "$build" integration_engine_test "${units[@]}"
[ "${2:-}" = "--build-only" ] && exit 0
export ASAN_OPTIONS="detect_leaks=1:abort_on_error=0"
export UBSAN_OPTIONS="halt_on_error=1:print_stacktrace=1"
cd "$build"
for unit in "${units[@]}"; do ./tests/unit/"$unit"; done
ctest --output-on-failure --timeout 300 \
  -R '^(engine_|OutgoingCall\.|CommandErrors\.|AudioDevices\.|IncomingCall\.|Registration\.|Setup\.|Footprint\.|ShutDown\.)'
