/*
 * Checks the CLI's text-output helpers against literal expected strings, so any change of format
 * shows up here. Covered are field escaping, the record printer that turns a view's columns and
 * rows into tab-separated lines, the tree printer that indents each level, and the default path of
 * a repaired file.
 */
#include "cli/CliOutput.h"

#include <gtest/gtest.h>

#include <sstream>

using namespace varnel;
using namespace varnel::cli;

TEST(CliOutput, EscapesTabNewlineAndBackslash)
{
    // Text with no special characters passes through unchanged.
    EXPECT_EQ(EscapeField("plain"), "plain");
    // Tab, newline, backslash and carriage return each become a backslash followed by a letter, or
    // a second backslash.
    EXPECT_EQ(EscapeField("a\tb\nc\\d\re"), "a\\tb\\nc\\\\d\\re");
    // Because a backslash is itself escaped, the literal text \t and an escaped tab give different
    // output.
    EXPECT_EQ(EscapeField("\\t"), "\\\\t") << "an escaped-looking text stays distinguishable";
}

TEST(CliOutput, RecordsAsTabSeparatedLinesInDecodingOrder)
{
    CVarnelStatic view;
    // The " < P.K >" marker is absent from the printed header, which reads just "id".
    view.InsertColumn(0, u"id< P.K >");
    view.InsertColumn(1, u"name");
    view.InsertColumn(2, u"note");
    // The UTF-16 value is printed as UTF-8 (é is C3 A9), and the newline inside a value is
    // escaped, so each record stays on one line.
    view.AppendRow({u"1", u"\u00e9t\u00e9", u"two\nlines"});
    // A row shorter than the header still gets a field for every column, here an empty last field
    // before the newline.
    view.AppendRow({u"2", u"tab\there"});
    view.AppendRow({u"3", u"", u"back\\slash"});
    std::ostringstream out;
    PrintRecords(view, out);
    EXPECT_EQ(out.str(), "id\tname\tnote\n"
                         "1\t\xC3\xA9t\xC3\xA9\ttwo\\nlines\n"
                         "2\ttab\\there\t\n"
                         "3\t\tback\\\\slash\n");
}

TEST(CliOutput, TreeWithIndentedLevelsAndTrimmedCategories)
{
    CXHtmlTree tree;
    const HTREEITEM root = tree.InsertItem(u"/data/a.db");
    // Trailing spaces of category names are trimmed, and each level adds two spaces of
    // indentation.
    const HTREEITEM tables = tree.InsertItem(u"TABLES  ", root);
    tree.InsertItem(u"INDEXES  ", root);
    tree.InsertItem(u"t1", tables);
    tree.InsertItem(u"t 2", tables);
    std::ostringstream out;
    PrintTree(tree, out);
    EXPECT_EQ(out.str(), "/data/a.db\n  TABLES\n    t1\n    t 2\n  INDEXES\n");
}

TEST(CliOutput, RepairedPathBesideTheSource)
{
    // The file name gets the Repaired_ prefix while its folder stays the same; a bare name stays
    // bare.
    EXPECT_EQ(RepairedPathFor("/data/x/a.db"), "/data/x/Repaired_a.db");
    EXPECT_EQ(RepairedPathFor("a.db"), "Repaired_a.db");
}
