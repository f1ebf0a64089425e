"""What the scripted tests share: the program under test and a clean
environment for it, the failure list and the closing report, piped sessions
in a scratch directory, a pseudo-terminal driver and a program on pipes whose
output lines a thread collects.

Each script is run as `python3 script <path-to-quorin>`; the scripts put
their own directory first on sys.path to import this module."""
import os
import pty
import queue
import re
import select
import subprocess
import sys
import tempfile
import threading
import time

failures = []


def program():
    """The program under test, named by the script's first argument."""
    return os.path.abspath(sys.argv[1])


def program_environment(extra=None):
    """This process's environment without the program's own variables, so that
    no setting of the caller's reaches a session; extra is added after."""
    env = {k: v for k, v in os.environ.items() if not k.startswith('QUORIN_')}
    env.update(extra or {})
    return env


def check(name, condition, detail=''):
    if not condition:
        failures.append(f'{name}: {detail!r}')
    return condition


def finish(success='ok'):
    """Prints every failure (or the success line) and exits with the verdict."""
    for failure in failures:
        print('FAIL', failure)
    if not failures:
        print(success)
    sys.exit(1 if failures else 0)


def run_tests(tests, success='ok'):
    """Runs each test function, naming it with its verdict, then finishes."""
    for test in tests:
        before = len(failures)
        test()
        print(f'{test.__name__}: {"ok" if len(failures) == before else "FAILED"}')
    finish(success)


def text_of(lines):
    """Standard input holding each line in turn."""
    return ''.join(line + '\n' for line in lines)


def without_prompts(out):
    return re.sub(r'(White|Black)\(\d+\): ', '', out)


def files_in(directory):
    """{path relative to directory: bytes} of every file below it."""
    kept = {}
    for root, _, names in os.walk(directory):
        for name in names:
            path = os.path.join(root, name)
            with open(path, 'rb') as f:
                kept[os.path.relpath(path, directory)] = f.read()
    return kept


def log_text(directory):
    """The program's log files in directory, in number order, as one text."""
    text = ''
    for name in sorted(n for n in os.listdir(directory) if n.startswith('log.')):
        with open(os.path.join(directory, name), errors='replace') as f:
            text += f.read()
    return text


def run_session(text, args=(), files=None, dirs=(), env=None, timeout=60):
    """Runs the program in a fresh directory (dirs made and files written there
    first) on text as its standard input. Returns (stdout, every file left
    {relative path: bytes}, exit code, seconds taken)."""
    with tempfile.TemporaryDirectory() as work:
        for d in dirs:
            os.makedirs(os.path.join(work, d))
        for name, body in (files or {}).items():
            with open(os.path.join(work, name), 'wb') as f:
                f.write(body.encode() if isinstance(body, str) else body)
        started = time.time()
        run = subprocess.run([program(), *args], input=text.encode(), cwd=work, capture_output=True,
                             timeout=timeout, env=program_environment(env))
        seconds = time.time() - started
        return run.stdout.decode(errors='replace'), files_in(work), run.returncode, seconds


class Terminal:
    """The program on a pseudo-terminal, started in directory work."""

    def __init__(self, work):
        exe = program()
        env = program_environment()
        self.pid, self.fd = pty.fork()
        if self.pid == 0:
            os.chdir(work)
            os.execve(exe, [exe], env)
        self.seen = ''

    def read_until(self, pattern, timeout=30):
        """Reads the screen until pattern matches what came after the last
        match; returns that text up to the end of the match, or None."""
        regex = re.compile(pattern)
        deadline = time.time() + timeout
        while True:
            found = regex.search(self.seen)
            if found:
                text = self.seen[:found.end()]
                self.seen = self.seen[found.end():]
                return text
            left = deadline - time.time()
            if left <= 0:
                return None
            ready, _, _ = select.select([self.fd], [], [], left)
            if ready:
                try:
                    chunk = os.read(self.fd, 4096)
                except OSError:
                    return None
                if not chunk:
                    return None
                self.seen += chunk.decode(errors='replace').replace('\r\n', '\n')

    def type(self, line):
        os.write(self.fd, (line + '\n').encode())

    def ask(self, line, pattern, timeout=30):
        """Types line, then reads as read_until does."""
        self.type(line)
        return self.read_until(pattern, timeout)

    def exit_code(self, timeout=30):
        """The program's exit code once it ends; None (and killed) after timeout."""
        deadline = time.time() + timeout
        while time.time() < deadline:
            pid, status = os.waitpid(self.pid, os.WNOHANG)
            if pid:
                return os.waitstatus_to_exitcode(status)
            try:
                select.select([self.fd], [], [], 0.1)
                os.read(self.fd, 4096)
            except OSError:
                pass
        os.kill(self.pid, 9)
        return None


class PipedProgram:
    """The program on pipes, started in directory work; a thread puts each
    output line (without its newline) in arrived, and None at the end."""

    def __init__(self, work, args=(), stderr=None):
        self.proc = subprocess.Popen([program(), *args], cwd=work, env=program_environment(),
                                     stdin=subprocess.PIPE, stdout=subprocess.PIPE, stderr=stderr)
        self.arrived = queue.Queue()
        threading.Thread(target=self._read, daemon=True).start()

    def _read(self):
        for raw in self.proc.stdout:
            self.arrived.put(raw.decode(errors='replace').rstrip('\n'))
        self.arrived.put(None)

    def send(self, *lines):
        for line in lines:
            self.proc.stdin.write((line + '\n').encode())
        self.proc.stdin.flush()

    def until(self, pattern, timeout):
        """The lines up to the first that matches the regular expression
        pattern, within timeout seconds in all: (that line, or None when the
        output ended or the time ran out, and the lines before it)."""
        regex = re.compile(pattern)
        seen = []
        deadline = time.time() + timeout
        while True:
            try:
                line = self.arrived.get(timeout=max(deadline - time.time(), 0))
            except queue.Empty:
                return None, seen
            if line is None:
                return None, seen
            if regex.search(line):
                return line, seen
            seen.append(line)

    def rest(self, quiet):
        """The lines still to come: until the output ends, or none arrives
        for quiet seconds."""
        lines = []
        while True:
            try:
                line = self.arrived.get(timeout=quiet)
            except queue.Empty:
                return lines
            if line is None:
                return lines
            lines.append(line)

    def quit(self, timeout):
        """Sends "quit"; the exit code, or None (and killed) after timeout."""
        try:
            self.send('quit')
        except (BrokenPipeError, OSError):
            pass
        try:
            return self.proc.wait(timeout=timeout)
        except subprocess.TimeoutExpired:
            self.proc.kill()
            return None


def run_platform_check(command, env=None, host_pipe=False):
    """Runs the platform layer check (tests/platform) in a scratch directory.
    It makes its own pipe, or with host_pipe reads one from here, fed as
    its own feeding end would: a line once it has found nothing waiting,
    the end once it has read that line. Returns (output, exit code)."""
    with tempfile.TemporaryDirectory() as work:
        env = env or program_environment()
        if not host_pipe:
            run = subprocess.run(command, cwd=work, env=env, stdin=subprocess.DEVNULL, capture_output=True,
                                 timeout=120)
            return (run.stdout + run.stderr).decode(errors='replace'), run.returncode
        with tempfile.TemporaryFile() as out:
            proc = subprocess.Popen([*command, 'check'], cwd=work, env=env, stdin=subprocess.PIPE, stdout=out,
                                    stderr=subprocess.STDOUT)
            for flag, step in (('waiting.flag', lambda: proc.stdin.write(b'line\n')), ('read.flag', proc.stdin.close)):
                deadline = time.time() + 30
                while not os.path.exists(os.path.join(work, flag)) and proc.poll() is None and time.time() < deadline:
                    time.sleep(0.01)
                step()
                if not proc.stdin.closed:
                    proc.stdin.flush()
            code = proc.wait(timeout=120)
            out.seek(0)
            return out.read().decode(errors='replace'), code


def run_held_open(lines, until, files=None, timeout=300):
    """Runs the program in a fresh directory (files written there first) on
    the lines, with its input held open until an output line matches the
    pattern until; then "quit" and the end of the input follow. Returns
    (stdout, every file left {relative path: bytes}, exit code); the code is
    None when the pattern never came or the program did not end."""
    with tempfile.TemporaryDirectory() as work:
        for name, body in (files or {}).items():
            with open(os.path.join(work, name), 'wb') as f:
                f.write(body.encode() if isinstance(body, str) else body)
        engine = PipedProgram(work)
        engine.send(*lines)
        found, seen = engine.until(until, timeout)
        if found is not None:
            seen.append(found)
        code = engine.quit(60)
        seen += engine.rest(10)
        return ''.join(line + '\n' for line in seen), files_in(work), code if found is not None else None
