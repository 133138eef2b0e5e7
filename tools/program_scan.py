"""Find the programs that the tree's scripts, CMake files and tools run.

Only forms that can be read without guessing count: words at a command's
place in shell scripts, the literal first item of a subprocess call in
Python, find_program names and bare COMMAND words in CMake, and exec*
names and absolute program paths in C++. Commands that C++ code builds from
pieces at run time are not seen.
"""
import ast
import os
import pathlib
import re

SYSTEM_DIRS = ("/usr/sbin", "/usr/bin", "/sbin", "/bin")

# Shell builtins and reserved words: the shell runs these itself, whatever
# /usr/bin holds under the same name.
SHELL_OWN = {
    "!", "[", "[[", "]]", "{", "}", ".", ":", "alias", "break", "builtin", "case", "cd", "continue", "declare",
    "do", "done", "echo", "elif", "else", "esac", "eval", "exit", "export", "false", "fi", "for", "function",
    "getopts", "if", "in", "kill", "local", "mapfile", "printf", "pwd", "read", "readarray", "return", "select",
    "set", "shift", "source", "test", "then", "time", "trap", "true", "type", "ulimit", "umask", "unset", "until",
    "wait", "while",
}
# Words after which the shell expects the next command word.
KEEP_COMMAND = {"!", "{", "do", "elif", "else", "if", "then", "time", "until", "while"}
# Programs that run the program named after their options.
WRAPPERS = {"command", "env", "exec", "nice", "nohup", "timeout", "xargs"}
NAME = re.compile(r"^[A-Za-z_][\w.+-]*$")
ASSIGNMENT = re.compile(r"^[A-Za-z_]\w*(\[[^]]*\])?\+?=")
HEREDOC = re.compile(r"<<-?\s*(['\"]?)(\w+)\1")
FUNCTION = re.compile(r"^\s*(?:function\s+)?([\w.-]+)\s*\(\)", re.M)


def system_program(name):
    """The program's path in Debian's system directories, or None."""
    for d in SYSTEM_DIRS:
        path = os.path.join(d, name)
        if os.path.isfile(path) and os.access(path, os.X_OK):
            return path
    return None


def _without_heredocs(text):
    """The script without here-document bodies (they are data or another language) and with continued lines joined."""
    out, end = [], None
    for line in text.replace("\\\n", " ").splitlines():
        if end is not None:
            if line.strip() == end:
                end = None
            continue
        out.append(line)
        m = HEREDOC.search(line)
        if m:
            end = m.group(2)
    return "\n".join(out)


class _Context:
    """One level of shell words: the script itself or a command substitution."""

    def __init__(self, nested):
        self.nested = nested  # a $( ) inside double quotes: ends at its own ')'
        self.depth = 0
        self.word = ""
        self.command_next = True
        self.redirect_next = False
        self.after_wrapper = False


def shell_commands(text):
    """The words at a command's place in a shell script."""
    text = _without_heredocs(text)
    found = []
    stack = [_Context(False)]
    quoted = []  # open double quotes, each over the context it sits in

    def end_word(ctx):
        word, ctx.word = ctx.word, ""
        if not word:
            return
        if ctx.redirect_next:
            ctx.redirect_next = False
            return
        if not ctx.command_next:
            return
        if ctx.after_wrapper and (word.startswith("-") or word[0].isdigit() or ASSIGNMENT.match(word)):
            return
        if ASSIGNMENT.match(word):
            return
        ctx.after_wrapper = word in WRAPPERS
        if word in KEEP_COMMAND:
            return
        found.append(word)
        ctx.command_next = ctx.after_wrapper

    def operator(ctx):
        end_word(ctx)
        ctx.command_next, ctx.redirect_next, ctx.after_wrapper = True, False, False

    i, n = 0, len(text)
    while i < n:
        c = text[i]
        if len(quoted) == len(stack):  # inside double quotes
            if c == "\\":
                i += 1
            elif c == '"':
                quoted.pop()
            elif c == "$" and text.startswith("$(", i):
                stack.append(_Context(True))
                i += 1
            i += 1
            continue
        ctx = stack[-1]
        if c == "#" and not ctx.word:
            while i < n and text[i] != "\n":
                i += 1
            continue
        if c in " \t":
            end_word(ctx)
        elif c == "\n" or c in ";&|":
            operator(ctx)
        elif c == "(":
            operator(ctx)
            ctx.depth += 1
        elif c == ")":
            if ctx.nested and ctx.depth == 0:
                end_word(ctx)
                stack.pop()
            else:
                ctx.depth = max(0, ctx.depth - 1)
                operator(ctx)
        elif c in "<>":
            end_word(ctx)
            while i + 1 < n and text[i + 1] in "<>&":
                i += 1
            if i + 1 < n and text[i + 1] == "(":
                pass  # process substitution: the '(' starts a command
            else:
                ctx.redirect_next = True
        elif c == "'":
            j = text.find("'", i + 1)
            i = n if j < 0 else j
            ctx.word += "\0"
        elif c == '"':
            ctx.word += "\0"
            quoted.append(ctx)
        elif c == "\\":
            ctx.word += "\0"
            i += 1
        elif c == "`":
            operator(ctx)
        else:
            ctx.word += c
        i += 1
    end_word(stack[0])
    functions = set(FUNCTION.findall(text))
    return [w for w in found if NAME.match(w) and w not in SHELL_OWN and w not in functions]


SUBPROCESS_CALLS = {"run", "Popen", "call", "check_call", "check_output"}


def python_commands(text):
    """Literal program names that a Python file hands to subprocess."""
    try:
        tree = ast.parse(text)
    except SyntaxError:
        return []
    found = []
    for node in ast.walk(tree):
        if not isinstance(node, ast.Call) or not node.args:
            continue
        func = node.func
        if not (isinstance(func, ast.Attribute) and func.attr in SUBPROCESS_CALLS
                and isinstance(func.value, ast.Name) and func.value.id == "subprocess"):
            continue
        first = node.args[0]
        if isinstance(first, (ast.List, ast.Tuple)) and first.elts:
            first = first.elts[0]
        if isinstance(first, ast.Constant) and isinstance(first.value, str):
            found.append(first.value.split()[0] if first.value.strip() else first.value)
    return [os.path.basename(w) for w in found if w]


FIND_PROGRAM = re.compile(r"find_program\s*\(\s*\w+\s+(?:NAMES\s+)?([\w.+-]+)")
CMAKE_COMMAND = re.compile(r"\bCOMMAND\s+([A-Za-z][\w.+-]*)(?=\s|\))")
CMAKE_TARGET = re.compile(r"\badd_(?:executable|custom_target)\s*\(\s*([\w.+-]+)")


def cmake_commands(text, targets):
    """find_program names and bare COMMAND words that are no target of the build."""
    text = re.sub(r"#.*", "", text)
    found = FIND_PROGRAM.findall(text)
    found += [w for w in CMAKE_COMMAND.findall(text) if w not in targets]
    return found


EXEC_NAME = re.compile(r"\bexec[lv]p\s*\(\s*\"([\w.+-]+)\"")
PROGRAM_PATH = re.compile(r"\"(?:/usr)?/s?bin/([\w.+-]+)[\s\"]")


def cxx_commands(text):
    """Programs C++ code runs by name (exec*p) or by their absolute path."""
    return EXEC_NAME.findall(text) + PROGRAM_PATH.findall(text)


def interpreter(text):
    """The programs a script's #! line runs: '#!/usr/bin/env bash' runs env and bash."""
    if not text.startswith("#!"):
        return []
    words = text[2:].split("\n", 1)[0].split()
    if not words:
        return []
    names = [os.path.basename(words[0])]
    if names[0] == "env" and len(words) > 1:
        names.append(words[1])
    return names


def _kind(path):
    if path.name == "CMakeLists.txt" or path.suffix == ".cmake":
        return "cmake"
    if path.suffix in (".cpp", ".cc", ".h", ".hpp"):
        return "cxx"
    if path.suffix == ".py":
        return "python"
    if path.suffix == ".sh":
        return "shell"
    try:
        with open(path, "rb") as f:
            first = f.readline(200)
    except OSError:
        return None
    if first.startswith(b"#!"):
        if b"python" in first:
            return "python"
        if re.search(rb"\b(ba)?sh\b", first):
            return "shell"
    return None


def source_files(root):
    """The tree's files, without build directories and hidden ones."""
    for d, dirs, files in os.walk(root):
        dirs[:] = sorted(x for x in dirs if not x.startswith(".")
                         and not os.path.exists(os.path.join(d, x, "CMakeCache.txt")))
        for f in sorted(files):
            yield pathlib.Path(d) / f


def scan(root):
    """{program: [files that run it]} over the tree at root."""
    files = [(p, _kind(p)) for p in source_files(root)]
    files = [(p, k) for p, k in files if k]
    targets = set()
    for p, k in files:
        if k == "cmake":
            targets.update(CMAKE_TARGET.findall(p.read_text(errors="replace")))
    found = {}
    for p, k in files:
        text = p.read_text(errors="replace")
        if k == "shell":
            names = interpreter(text) + [w for w in shell_commands(text) if system_program(w)]
        elif k == "python":
            names = interpreter(text) + python_commands(text)
        elif k == "cmake":
            names = cmake_commands(text, targets)
        else:
            names = cxx_commands(text)
        for name in names:
            found.setdefault(name, [])
            rel = str(p.relative_to(root))
            if rel not in found[name]:
                found[name].append(rel)
    return found
