#!/usr/bin/env bash
# The concurrency tests under ThreadSanitizer: the driver module and the two
# programs that run threads (tests/threads through the exported interface,
# and the code-page and collation threads of tests/platform), built in
# build-tsan/. A reported race fails the check.
set -euo pipefail
cd "$(dirname "$0")/../.."
cmake -S . -B build-tsan -DZORER_THREAD_SANITIZE=ON >/dev/null
cmake --build build-tsan -j "${JOBS:-4}" --target zorer01 test_threads test_platform \
    >build-tsan/build.log 2>&1 || { tail -n 40 build-tsan/build.log; exit 1; }
export TSAN_OPTIONS="halt_on_error=1 second_deadlock_stack=1"
build-tsan/tests/test_threads
build-tsan/tests/test_platform --gtest_filter='PlatformThreads.*'
