#!/usr/bin/env bash
# Fails when a commit made after the subject limit was set has a subject longer than the 72
# characters CONTRIBUTING.md allows (counted in bytes). Older history is left as it is. Outside a git checkout, or in a
# shallow clone that lacks the starting commit, there is nothing to check.
set -euo pipefail
cd "$(dirname "$0")/.."
limit=72
since=ba83ba9932cc7075a8de621f497e446856f30b0f
if ! git rev-parse --is-inside-work-tree >/dev/null 2>&1 || ! git cat-file -e "$since^{commit}" 2>/dev/null; then
  echo "check-commit-subjects: no history to check"
  exit 0
fi
# Bytes, as git's tools and mail count them: a CJK caption takes three of them a character.
export LC_ALL=C
long=""
while IFS=' ' read -r hash subject; do
  [ "${#subject}" -gt "$limit" ] && long+="$hash $subject (${#subject})"$'\n'
done < <(git log --format='%h %s' "$since..HEAD")
if [ -n "$long" ]; then
  echo "check-commit-subjects: subjects over $limit characters (reword them before they land):"
  printf '%s' "$long"
  exit 1
fi
echo "check-commit-subjects: $(git rev-list --count "$since..HEAD") commit(s) within $limit characters"
