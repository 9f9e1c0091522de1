# Shared by the end-to-end scripts: named checks, counted, and the closing line.
passed=0
failed=0

check() {  # name, then a command that must succeed
  local name=$1
  shift
  if "$@"; then
    passed=$((passed + 1))
  else
    failed=$((failed + 1))
    echo "FAILED: $name"
  fi
}

finish() {  # the closing line CI reads, and the exit code
  echo "$passed passed, $failed failed"
  [ "$failed" -eq 0 ]
}
