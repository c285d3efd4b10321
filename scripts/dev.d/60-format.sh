# ./dev format [--fix]: checks the C++ sources against .clang-format (non-zero
# exit when a file differs); --fix rewrites them in place.
format_sources() {
  git ls-files --cached --others --exclude-standard -- '*.cpp' '*.h' | grep -v '^fuzz/corpus/'
}

cmd_format() {
  ensure_packages clang-format
  local mode=(--dry-run --Werror)
  case "${1:-}" in
    "") ;;
    --fix) mode=(-i) ;;
    *) echo "dev: usage: ./dev format [--fix]" >&2; return 2 ;;
  esac
  if ! format_sources | xargs -r -P "$JOBS" -n 16 clang-format --style=file "${mode[@]}"; then
    echo "dev: sources differ from .clang-format (./dev format --fix rewrites them)" >&2
    return 1
  fi
}

EXTRA_HELP+="  format   check the C++ sources against .clang-format; --fix rewrites them
"
