# Two entry points: `make run` builds and starts the processor program in a
# sandbox root on this host; `make test` builds that same release tree and
# the sanitizer build and runs every suite inside a loopback-only network
# namespace, the run modes of `make run` among them. Both install the
# Debian packages they need first.
JOBS ?= $(shell nproc)

.PHONY: deps build run test tsan fuzz bench clean

deps:
	@tools/install-deps.sh

# The same release tree `make test` builds and starts its run modes from.
build: deps
	JOBS=$(JOBS) tools/build-release.sh build/release

# `make run SYSTEM=wall` runs the whole deployment of
# tools/deployments/wall.conf instead (tools/system-run.sh, in ./system).
SYSTEM ?=
# `make run SEAT=1` runs one KVM seat box instead (tools/run-seat.sh, in
# ./sandbox-seat): the login screen, a login by key reports, the OSD.
SEAT ?=

run: build
ifneq ($(SEAT),)
	tools/run-seat.sh build/release
else ifeq ($(SYSTEM),)
	tools/run-sandbox.sh build/release
else
	tools/system-run.sh --build build/release tools/deployments/$(SYSTEM).conf system
endif

test: deps
	JOBS=$(JOBS) tools/run-tests.sh

# The ThreadSanitizer tree (build/tsan) and every suite in it; lists each
# race found once (tools/run-tsan.sh).
tsan: deps
	JOBS=$(JOBS) tools/run-tsan.sh

# `make fuzz` builds the clang fuzz build (build/fuzz) and runs every fuzz
# target for FUZZ_SECONDS each (default 60); FUZZ_PARALLEL runs several at
# once, FUZZ_TARGETS picks some. New crash inputs stay in the tree, in the
# target's <name>_crashes/ folder (tools/run-fuzz.sh).
FUZZ_SECONDS ?= 60
FUZZ_PARALLEL ?= 1

fuzz:
	@tools/install-deps.sh --fuzz
	FUZZ_SECONDS=$(FUZZ_SECONDS) FUZZ_PARALLEL=$(FUZZ_PARALLEL) FUZZ_TARGETS="$(FUZZ_TARGETS)" tools/run-fuzz.sh

# `make bench` builds what the benchmarks need (a release tree with the test
# support, build/bench) and runs every benchmark of the tree, each beside its
# peer from the same run; none fails the build. BENCH_ONLY picks some by
# name, BENCH_SECONDS sets the length of those that take one
# (tools/run-bench.sh; the list is in docs/stand-ins.md).
bench: deps
	JOBS=$(JOBS) BENCH_ONLY="$(BENCH_ONLY)" BENCH_SECONDS="$(BENCH_SECONDS)" tools/run-bench.sh

clean:
	rm -rf build sandbox sandbox-encoder sandbox-seat sandbox-seat-encoders system
