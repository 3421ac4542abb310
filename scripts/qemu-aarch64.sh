#!/usr/bin/env bash
# Runs an AArch64 program of the device build under qemu-aarch64: the dynamic
# linker and the C library both from the cross sysroot. (The arm64 multiarch
# libc that the arm64 packages bring is a different Debian revision; with the
# cross dynamic linker it makes pthread_create hang.)
exec qemu-aarch64 -L /usr/aarch64-linux-gnu -E LD_LIBRARY_PATH=/usr/aarch64-linux-gnu/lib "$@"
