#!/usr/bin/env python3
"""The documents' checks on small fixtures: each fault they exist to find is
found, and named so that a developer knows what to change."""

import os
import sys
import tempfile
import textwrap
import unittest
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parent))
import docs_check  # noqa: E402
import messages  # noqa: E402

# The ways kavo-brand's sources hand a message up for printing.
SOURCE = textwrap.dedent(r'''
    // check.Error(kConfig, 0, "a commented-out message");
    void F() {
        check.Error(kConfig, line, std::string(s.name) + " \"" + value + "\" is not an http(s) address");
        check.Warn(kIcon, 0, "lacks the " + lacking + " px images: Windows scales another size for them");
        Error(update::kManifestFile, error + ": the clients refuse it; publish again");
        return Fail("makensis failed:\n" + output);
        return Fail(error, "cannot make " + dir + ": " + ec.message());
        error = "version " + v + " is not higher than the feed's " + w;
        std::fprintf(stderr, "warning: strip not found: the program keeps "
                             "its symbols\n");
        Fail(exePath + ": " + error);  // values only: no text of its own
    }
''')

OPERATORS = textwrap.dedent('''
    # Guide

    ## Troubleshooting

    | message | what it means | what to do |
    |---|---|---|
    | `… "…" is not an http(s) address` | a | b |
    | `lacks the … px images: Windows scales another size for them`, `makensis failed: …` | a | b |
    | `…: the clients refuse it; publish again` | a | b |
    | `cannot make …: …` | a | b |
    | `a message nobody prints any more` | a | b |

    | The client says | What it means | What to do |
    |---|---|---|
    | `update: something of the client's own` | a | b |

    ## Next
''')


class Messages(unittest.TestCase):
    def setUp(self):
        self.dir = tempfile.TemporaryDirectory()
        self.root = Path(self.dir.name)
        (self.root / "tools" / "kavo-brand").mkdir(parents=True)
        (self.root / "docs").mkdir()
        (self.root / "tools" / "kavo-brand" / "a.cpp").write_text(SOURCE, encoding="utf-8")
        (self.root / "docs" / "operators.md").write_text(OPERATORS, encoding="utf-8")

    def tearDown(self):
        self.dir.cleanup()

    def test_every_form_of_message_is_read_with_a_placeholder_for_each_value(self):
        self.assertEqual(sorted(messages.extract(self.root)), sorted([
            '… "…" is not an http(s) address',
            "lacks the … px images: Windows scales another size for them",
            "…: the clients refuse it; publish again",
            "makensis failed: …",
            "cannot make …: …",
            "version … is not higher than the feed's …",
            "strip not found: the program keeps its symbols",
        ]))

    def test_a_message_without_a_row_names_the_row_to_add_and_a_stale_row_is_named(self):
        problems = docs_check.check_messages(self.root)
        self.assertEqual(len(problems), 3, "\n".join(problems))
        missing = [p for p in problems if "has no row" in p]
        self.assertEqual(len(missing), 2)
        self.assertTrue(any(p.startswith("tools/kavo-brand/a.cpp:9:") and
                            "| `version … is not higher than the feed's …` | what it means | what to do |" in p
                            for p in missing), missing)
        self.assertTrue(any("`a message nobody prints any more`" in p and "no longer prints" in p
                            for p in problems), problems)
        # The client's own table is not the tool's.
        self.assertFalse(any("something of the client's own" in p for p in problems))

    def test_a_row_written_with_values_in_place_of_the_placeholders_matches(self):
        pattern = messages.template_pattern('… "…" is not an http(s) address')
        self.assertTrue(pattern.match('rechargeURL "ftp://pay" is not an http(s) address'))
        self.assertFalse(pattern.match('rechargeURL "ftp://pay" is an http(s) address'))


class Links(unittest.TestCase):
    def test_broken_links_anchors_and_commands_are_named_with_their_line(self):
        with tempfile.TemporaryDirectory() as d:
            root = Path(d)
            (root / "docs").mkdir()
            (root / "scripts").mkdir()
            script = root / "scripts" / "run"
            script.write_text("#!/usr/bin/env bash\n# Usage: scripts/run [--fast]\nexit 0\n")
            os.chmod(script, 0o755)
            (root / "README.md").write_text(textwrap.dedent('''
                # Kavo

                ## The `two` commands

                [ok](docs/a.md#a-heading) [ok too](#the-two-commands) [web](https://example.org/x)
                [gone](docs/missing.md) [no anchor](docs/a.md#nowhere)

                ```sh
                scripts/run --fast    # a comment --not-an-option
                scripts/run --slow && scripts/nothing
                ```
            '''), encoding="utf-8")
            (root / "docs" / "a.md").write_text("# A heading\n", encoding="utf-8")
            problems = docs_check.check_links(root, str(root / "build" / "tools"))
            self.assertEqual(problems, [
                "README.md:7: the link docs/missing.md names docs/missing.md, which does not exist",
                "README.md:7: the link docs/a.md#nowhere names #nowhere, which is no heading of docs/a.md",
                "README.md:11: scripts/run does not accept --slow (its usage names --fast)",
                "README.md:11: scripts/nothing: no such program in the project",
            ])


if __name__ == "__main__":
    unittest.main()
