#!/usr/bin/env bash
# The concurrency tests under ThreadSanitizer: the driver module and the
# programs that run threads (tests/threads through the exported interface,
# the code-page and collation threads of tests/platform, the worker pool of
# tests/common, the file channels of tests/files and the record ranges read
# on worker threads of tests/storage), built in build-tsan/. A reported race
# fails the check.
set -euo pipefail
cd "$(dirname "$0")/../.."
cmake -S . -B build-tsan -DZORER_THREAD_SANITIZE=ON >/dev/null
cmake --build build-tsan -j "${JOBS:-4}" --target zorer01 test_threads test_platform \
    test_common test_files test_storage \
    >build-tsan/build.log 2>&1 || { tail -n 40 build-tsan/build.log; exit 1; }
export TSAN_OPTIONS="halt_on_error=1 second_deadlock_stack=1"
build-tsan/tests/test_threads
build-tsan/tests/test_platform --gtest_filter='PlatformThreads.*'
build-tsan/tests/test_common --gtest_filter='WorkerPool.*'
build-tsan/tests/test_files --gtest_filter='Channel.*'
build-tsan/tests/test_storage --gtest_filter='RecordRanges.RangesReadOnWorkerThreads'
