# Two commands for a fresh Debian machine: "make run" and "make test".
# Each installs whatever Debian packages are missing, then builds with CMake.
# All build logic lives in CMakeLists.txt.

BUILD ?= build
CMAKE_ARGS ?=
PACKAGES = libf2c2-dev cmake g++ make libgtest-dev

SUDO := $(if $(filter 0,$(shell id -u)),,sudo)

.PHONY: run test build setup

run: build
	./$(BUILD)/squares

test: build
	ctest --test-dir $(BUILD) --output-on-failure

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
