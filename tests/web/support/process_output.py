"""For the tests that start the classroom server: a process started in a
session of its own, as from a terminal, with its output read as it comes;
and a network of the test's own to run it in."""
import os
import re
import subprocess
import sys
import threading


class ProcessOutput:
    def __init__(self, args, **kw):
        self.process = subprocess.Popen(args, stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True,
                                        start_new_session=True, **kw)
        self.lines = []
        self.changed = threading.Condition()
        threading.Thread(target=self._read, daemon=True).start()

    def _read(self):
        for line in self.process.stdout:
            with self.changed:
                self.lines.append(line)
                self.changed.notify_all()
        with self.changed:
            self.lines.append(None)
            self.changed.notify_all()

    def text(self):
        with self.changed:
            return ''.join(line for line in self.lines if line)

    def until(self, pattern, timeout=60):
        """The output up to the first line that matches `pattern`."""
        with self.changed:
            ok = self.changed.wait_for(lambda: None in self.lines or any(
                line and re.search(pattern, line) for line in self.lines), timeout)
        text = self.text()
        if not ok or not re.search(pattern, text):
            raise AssertionError(f'no line matching {pattern!r} in the output:\n{text}')
        return text


# Set in the namespaces below, so that a test started again in one runs there.
INSIDE = 'LESSON_TEST_IN_NAMESPACE'


def in_namespace(script_file, setup=()):
    """Runs `script_file` again, with this process's arguments, in new user,
    network and mount namespaces, after the shell commands `setup`; its
    exit status. Its servers are reached there, never on this machine's
    own network."""
    script = ' && '.join(['ip link set lo up', *setup]) + ' && exec "$0" "$@"'
    env = dict(os.environ, **{INSIDE: '1'})
    try:
        return subprocess.run(['unshare', '--user', '--map-root-user', '--net', '--mount', 'sh', '-ec', script,
                               sys.executable, os.path.abspath(script_file), *sys.argv[1:]], env=env).returncode
    except FileNotFoundError:
        sys.exit('unshare (util-linux) is needed to give the test a network of its own')


def run_inside(script_file, main, setup=()):
    """`main()` in a network of the test's own: `script_file` run again there."""
    if os.environ.get(INSIDE) != '1':
        sys.exit(in_namespace(script_file, setup))
    main()
