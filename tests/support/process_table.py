"""The processes of this machine as /proc lists them, for the test servers and the tests that
check whether what a program started is gone again."""

import os


def _stat_fields(pid):
    """The fields of /proc/PID/stat after the command name (state, parent ...), or None once
    the process is gone."""
    try:
        with open(f"/proc/{pid}/stat", encoding="ascii", errors="replace") as f:
            # The name in parentheses may hold spaces and ")": the fields follow the last one.
            fields = f.read().rpartition(")")[2].split()
    except OSError:
        return None
    return fields if len(fields) >= 2 else None


def process_running(pid):
    """Alive and not merely waiting to be reaped."""
    fields = _stat_fields(pid)
    return fields is not None and fields[0] not in ("Z", "X")


def descendants_of(pid):
    """Every process below `pid` (its children, their children ...), zombies included."""
    children = {}
    for entry in os.listdir("/proc"):
        fields = _stat_fields(entry) if entry.isdigit() else None
        if fields is not None:
            children.setdefault(int(fields[1]), []).append(int(entry))
    found, todo = [], [pid]
    while todo:
        for child in children.get(todo.pop(), []):
            found.append(child)
            todo.append(child)
    return found
