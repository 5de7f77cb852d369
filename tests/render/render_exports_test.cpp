// The library's dynamic symbol table, read with nm.
#include <gtest/gtest.h>

#include <cstdio>
#include <set>
#include <string>

namespace {

// Compares the names the built library exports with the ones expected. definedDynamicSymbols runs
// nm on the library and returns a set of names, which the test sorts into zunrender_ functions,
// the pRender pointer and class symbols. The names are mangled, so a changed parameter type fails
// the test just as a changed name does.
std::set<std::string> definedDynamicSymbols()
{
    std::set<std::string> names;
    const std::string cmd = std::string("nm -D --defined-only '") + ZUNRENDER_LIBRARY_PATH + "'";
    FILE* pipe = popen(cmd.c_str(), "r");
    if (!pipe)
        return names;
    char line[1024];
    while (fgets(line, sizeof line, pipe)) {
        std::string s(line);
        while (!s.empty() && (s.back() == '\n' || s.back() == '\r'))
            s.pop_back();
        // nm prints address, type letter and name, so the name follows the last space.
        const size_t space = s.rfind(' ');
        names.insert(space == std::string::npos ? s : s.substr(space + 1));
    }
    pclose(pipe);
    return names;
}

TEST(RenderExports, FunctionsUnderTheirTypeEncodingNamesTheRegistryPointerAndTheClasses)
{
    const std::set<std::string> symbols = definedDynamicSymbols();
    ASSERT_FALSE(symbols.empty()) << "nm gave nothing for " << ZUNRENDER_LIBRARY_PATH;

    // A name holds its length and then its parameter types: 25zunrender_get_render_namelPc is a
    // name of 25 characters taking a long and a char pointer.
    const std::set<std::string> expected = {
        "_Z14zunrender_initv",
        "_Z16zunrender_uninitv",
        "_Z21zunrender_get_versionPc",
        "_Z26zunrender_get_render_countRl",
        "_Z25zunrender_get_render_namelPc",
        "_Z32zunrender_get_support_colorspacel17ZUNColorSpaceTypeRl",
        "_Z23zunrender_create_renderPcl17ZUNColorSpaceTypeiiP7IWindow",
        "_Z16zunrender_renderPcPhi",
        "_Z24zunrender_release_renderPc",
    };
    std::set<std::string> functions;
    for (const std::string& s : symbols)
        if (s.find("zunrender_") != std::string::npos)
            functions.insert(s);
    EXPECT_EQ(functions, expected);
    EXPECT_EQ(symbols.count("pRender"), 1u);

    // Besides them only the registry and the SDL render class, whose members are exported too.
    bool registry = false, sdlRender = false;
    for (const std::string& s : symbols) {
        if (s == "pRender" || functions.count(s))
            continue;
        // _ZTV, _ZTI and _ZTS mark a class's vtable, type information and type name.
        const bool ours = s.rfind("_ZN9ZunRender", 0) == 0 || s.rfind("_ZN10SDL2Render", 0) == 0 ||
                          s == "_ZTV10SDL2Render" || s == "_ZTI10SDL2Render" || s == "_ZTS10SDL2Render" ||
                          s == "_ZTV7IRender" || s == "_ZTI7IRender" || s == "_ZTS7IRender";
        EXPECT_TRUE(ours) << "exported as well: " << s;
        registry = registry || s.rfind("_ZN9ZunRender", 0) == 0;
        sdlRender = sdlRender || s.rfind("_ZN10SDL2Render", 0) == 0;
    }
    // The loop would also pass if neither class were exported, so both must have been seen.
    EXPECT_TRUE(registry);
    EXPECT_TRUE(sdlRender);
}

} // namespace
