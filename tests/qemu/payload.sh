# Sourced by the QEMU boot tests: Debian's arm64 kernel Image and a busybox
# initrd from cached .debs, into $payload (Image, busybox, initrd.cpio).
# Exits 77 (skipped) when the packages cannot be fetched.
#   payload_fetch SOURCE_DIR WORK_DIR
payload_fetch() {
  local src="$1" work="$2"
  local cache="$work/debs"
  mkdir -p "$cache"
  fetch() {
    local pattern="$1" package="$2"
    ls "$cache"/$pattern >/dev/null 2>&1 && return 0
    (cd "$cache" && apt-get download "$package" >/dev/null 2>"$cache/apt.err") || return 1
  }
  local kernel_pkg
  kernel_pkg="$(apt-cache depends linux-image-arm64:arm64 2>/dev/null | awk '/Depends: linux-image-[0-9]/ {print $2; exit}')" || true
  if [ -z "$kernel_pkg" ] || ! fetch 'linux-image-*_arm64.deb' "$kernel_pkg" || ! fetch 'busybox-static_*_arm64.deb' busybox-static:arm64; then
    echo "SKIP: Debian's arm64 packages cannot be fetched (dpkg --add-architecture arm64 && apt-get update):" >&2
    cat "$cache/apt.err" 2>/dev/null >&2 || true
    exit 77
  fi
  payload="$work/payload"
  mkdir -p "$payload"
  dpkg-deb --fsys-tarfile "$(ls "$cache"/linux-image-*_arm64.deb | head -1)" | tar -x -O --wildcards './boot/vmlinuz-*' >"$payload/Image"
  dpkg-deb --fsys-tarfile "$(ls "$cache"/busybox-static_*_arm64.deb | head -1)" | tar -x -O ./bin/busybox >"$payload/busybox"
  python3 "$src/tests/qemu/make-initrd.py" "$payload/busybox" "$payload/initrd.cpio"
}
