# Two entry points: `make run` builds and starts the processor program in a
# sandbox root on this host; `make test` builds that same release tree and
# the sanitizer build and runs every suite inside a loopback-only network
# namespace, the run modes of `make run` among them. Both install the
# Debian packages they need first.
JOBS ?= $(shell nproc)

.PHONY: deps build run test tsan clean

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

clean:
	rm -rf build sandbox sandbox-encoder sandbox-seat sandbox-seat-encoders system
