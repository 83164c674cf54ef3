# Two commands for a fresh Debian machine: "make run" and "make test".
# Each installs whatever Debian packages are missing, then builds with CMake.
# All build logic lives in CMakeLists.txt.
#
# Also: "make bench" (the benchmark), "make install PREFIX=/some/where",
# "make package" (a .deb in the build folder).

BUILD ?= build
CMAKE_ARGS ?=
PREFIX ?= /usr/local
PACKAGES = libf2c2-dev cmake g++ make libgtest-dev groff-base

# Extra packages, installed for these targets only.
bench: PACKAGES += valgrind
package: PACKAGES += dpkg-dev file

MAKEFLAGS += --no-print-directory
SUDO := $(if $(filter 0,$(shell id -u)),,sudo)

.PHONY: run test build setup bench install package

run: build
	./$(BUILD)/squares

test: build
	ctest --test-dir $(BUILD) --output-on-failure

bench: build
	cmake --build $(BUILD) --target bench

install: build
	cmake --install $(BUILD) --prefix $(PREFIX)

package: build
	cd $(BUILD) && cpack

build: setup
	cmake -S . -B $(BUILD) $(CMAKE_ARGS)
	cmake --build $(BUILD) --parallel

# Installs the packages in $(PACKAGES) that are not installed yet.
setup:
	@missing=$$(for p in $(PACKAGES); do \
	    dpkg-query -W -f='$${Status}\n' $$p 2>/dev/null | grep -q 'ok installed' || echo $$p; \
	  done); \
	if [ -n "$$missing" ]; then \
	  echo "installing:" $$missing; \
	  $(SUDO) apt-get update && \
	  $(SUDO) env DEBIAN_FRONTEND=noninteractive apt-get install -y --no-install-recommends $$missing; \
	fi
