#!/usr/bin/env python3
"""Reads the running program's main window (or, given "question", the question after a run;
or, given "ask CAPTION FOCUSED WORDS...", the question of that caption) through AT-SPI, as a
screen reader does, and checks what it would announce. Prints the tree it read. Exit 0 when
all holds, 1 with the reasons."""

import sys
import time

import gi

gi.require_version("Atspi", "2.0")
from gi.repository import Atspi  # noqa: E402

CAPTION = "Tessellon   version 1.0.1"
# Name -> role a screen reader announces, for every control a user acts on.
EXPECTED = {
    "Фотографии папки": "list",
    "Папка с фотографиями": "list",
    "Диск": "combo box",
    "Тип файлов": "combo box",
    "tessellon.example.org": "link",
    "Создать галерею": "push button",
    "Делать ссылки назад/далее": "check box",
    "Текст ссылки назад": "text",
    "Текст ссылки вперёд": "text",
    "Клик по картинке значит дальше": "check box",
    "Текст тега Alt": "text",
    "Имя первого файла": "text",
    "Сколько ссылок в ряду": "spin button",
    "Цвет активной ссылки": "text",
    "Ссылки с верху": "radio button",
    "Ссылки с низу": "radio button",
    "Имя файла стилей": "text",
    "Выбрать файл стилей": "push button",
    "Содержимое тега <body>": "text",
    "Символ разделитель": "text",
    "Этот тег будет вставлен под каждой фотографией": "text",
    "Прочитать лицензию": "push button",
    "Выход": "push button",
    "О программе": "push button",
}
ACTIONABLE = {"push button", "check box", "radio button", "combo box", "text", "spin button",
              "list", "link", "toggle button"}


def application(timeout):
    deadline = time.time() + timeout
    while time.time() < deadline:
        desktop = Atspi.get_desktop(0)
        for i in range(desktop.get_child_count()):
            app = desktop.get_child_at_index(i)
            if app is not None and (app.get_name() or "").lower() == "tessellon":
                return app
        time.sleep(0.5)
    return None


def walk(node, depth=0):
    yield node, depth
    for i in range(node.get_child_count()):
        child = node.get_child_at_index(i)
        if child is not None:
            yield from walk(child, depth + 1)


def main():
    faults = []
    app = application(30)
    if app is None:
        print("FAIL: no application \"tessellon\" on the accessibility bus", file=sys.stderr)
        return 1
    frames = [app.get_child_at_index(i) for i in range(app.get_child_count())]
    main_window = next((f for f in frames if f is not None and f.get_name() == CAPTION), None)
    if main_window is None:
        names = [(f.get_role_name(), f.get_name()) for f in frames if f is not None]
        print(f"FAIL: no window named {CAPTION!r}; top level: {names}", file=sys.stderr)
        return 1
    if main_window.get_role_name() != "frame":
        faults.append(f"the main window is a {main_window.get_role_name()!r}, not a frame")

    seen = {}
    for node, depth in walk(main_window):
        role, name = node.get_role_name(), node.get_name() or ""
        states = node.get_state_set()
        showing = states.contains(Atspi.StateType.SHOWING)
        print(f"{'  ' * depth}{role}: {name!r}{'' if showing else ' (not showing)'}")
        if "Text" in node.get_interfaces() and Atspi.Text.get_text(node, 0, -1) == "Я невидим!":
            faults.append("the hidden memo is in the tree")
        if role == "frame" and node is not main_window:
            faults.append("a frame inside the main window: screen readers take it for a window")
        if role in ACTIONABLE and showing:
            if not name:
                faults.append(f"an unnamed {role} under the main window")
            seen[name] = node

    for name, role in EXPECTED.items():
        node = seen.get(name)
        if node is None:
            faults.append(f"no shown control named {name!r}")
        elif node.get_role_name() != role:
            faults.append(f"{name!r} is a {node.get_role_name()!r}, not a {role!r}")

    spin = seen.get("Сколько ссылок в ряду")
    if spin is not None:
        if "Value" not in spin.get_interfaces() or Atspi.Value.get_current_value(spin) != 10:
            faults.append("the spin button does not give its value 10")
    link = seen.get("tessellon.example.org")
    if link is not None and not link.get_state_set().contains(Atspi.StateType.FOCUSABLE):
        faults.append("the home-page link cannot take the focus")

    for fault in faults:
        print("FAIL:", fault, file=sys.stderr)
    return 1 if faults else 0


QUESTION_CAPTION = "Файлы успешно обработаны!"
QUESTION = "Просмотреть результат ?"


def question():
    """The question after a run: its words are heard, with no line break among them."""
    app = application(30)
    if app is None:
        print("FAIL: no application \"tessellon\" on the accessibility bus", file=sys.stderr)
        return 1
    deadline = time.time() + 30
    box = None
    while box is None and time.time() < deadline:
        for i in range(app.get_child_count()):
            child = app.get_child_at_index(i)
            if child is not None and child.get_name() == QUESTION_CAPTION:
                box = child
        if box is None:
            time.sleep(0.5)
    if box is None:
        print(f"FAIL: no box named {QUESTION_CAPTION!r}", file=sys.stderr)
        return 1
    heard = []
    for node, depth in walk(box):
        texts = [node.get_name() or "", node.get_description() or ""]
        if "Text" in node.get_interfaces():
            texts.append(Atspi.Text.get_text(node, 0, -1) or "")
        print(f"{'  ' * depth}{node.get_role_name()}: {texts!r}")
        heard += [t for t in texts if t]
    faults = []
    if box.get_role_name() != "alert":
        faults.append(f"the question is a {box.get_role_name()!r}, not an alert")
    if QUESTION not in heard:
        faults.append(f"{QUESTION!r} is not heard as it stands")
    faults += [f"heard with a line break: {t!r}" for t in heard if "\n" in t or "\r" in t]
    for fault in faults:
        print("FAIL:", fault, file=sys.stderr)
    return 1 if faults else 0


def box_named(app, caption, timeout):
    deadline = time.time() + timeout
    while time.time() < deadline:
        for i in range(app.get_child_count()):
            child = app.get_child_at_index(i)
            if child is not None and child.get_name() == caption:
                return child
        time.sleep(0.5)
    return None


def ask(caption, focused, fragments):
    """A question as a screen reader meets it: an alert named by its caption, the button that
    has the focus (the answer Enter gives), and the words it says, none begun or ended by a
    line break."""
    app = application(30)
    if app is None:
        print("FAIL: no application \"tessellon\" on the accessibility bus", file=sys.stderr)
        return 1
    box = box_named(app, caption, 30)
    if box is None:
        print(f"FAIL: no box named {caption!r}", file=sys.stderr)
        return 1
    heard, buttons = [], []
    for node, depth in walk(box):
        texts = [node.get_name() or "", node.get_description() or ""]
        if "Text" in node.get_interfaces():
            texts.append(Atspi.Text.get_text(node, 0, -1) or "")
        states = node.get_state_set()
        mark = " (focused)" if states.contains(Atspi.StateType.FOCUSED) else ""
        print(f"{'  ' * depth}{node.get_role_name()}: {texts!r}{mark}")
        heard += [t for t in texts if t]
        if node.get_role_name() == "push button":
            buttons.append((node.get_name() or "", bool(mark)))
    faults = []
    if box.get_role_name() != "alert":
        faults.append(f"the question is a {box.get_role_name()!r}, not an alert")
    has_focus = [name for name, focus in buttons if focus]
    if has_focus != [focused]:
        faults.append(f"the focus is on {has_focus!r} of {[n for n, _ in buttons]!r}, "
                      f"not on {focused!r}")
    for fragment in fragments:
        if not any(fragment in text for text in heard):
            faults.append(f"{fragment!r} is not heard")
    faults += [f"heard with a line break at an end: {t!r}" for t in heard
               if t[:1] in "\r\n" or t[-1:] in "\r\n"]
    for fault in faults:
        print("FAIL:", fault, file=sys.stderr)
    return 1 if faults else 0


if __name__ == "__main__":
    if sys.argv[1:] == ["question"]:
        sys.exit(question())
    if sys.argv[1:2] == ["ask"] and len(sys.argv) >= 4:
        sys.exit(ask(sys.argv[2], sys.argv[3], sys.argv[4:]))
    sys.exit(main())
