#!/bin/sh
# Runs the Python of the project's own virtual environment, which holds the
# PyPI tools of scripts/pypi-requirements.txt (installed by
# scripts/install-deps.sh): `scripts/venv-python.sh -m ziglang cc ...`.
# `scripts/venv-python.sh --dir` prints where the environment is. It lives in
# the user's cache, outside the checkout: every worktree and build tree shares
# one, and removing build/ does not cost a download of the tools again.
# Setting: TARNWICK_VENV [${XDG_CACHE_HOME:-$HOME/.cache}/tarnwick/venv]
venv=${TARNWICK_VENV:-${XDG_CACHE_HOME:-$HOME/.cache}/tarnwick/venv}
if [ "${1-}" = --dir ]; then
  echo "$venv"
  exit 0
fi
if [ ! -x "$venv/bin/python3" ]; then
  echo "venv-python: no virtual environment in $venv: run scripts/install-deps.sh windows-arm64" >&2
  exit 127
fi
exec "$venv/bin/python3" "$@"
