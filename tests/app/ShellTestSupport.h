#pragma once
// A document shown in a main frame and view without the application object,
// for the shell's own GUI tests.

#include "tests/support/ShellEnv.h"

#include "app/MainFrame.h"
#include "app/ProofDoc.h"
#include "app/ProofView.h"

#include <gtest/gtest.h>

namespace shelltest {

// A fresh document in a shown main frame with its view, made before each
// test and destroyed after it. Fixtures that need more call these first.
class ShellWindowTest : public ::testing::Test
{
protected:
    explicit ShellWindowTest(const std::string& tag) : env(tag) {}
    void SetUp() override
    {
        doc = new CProofDoc;
        frame = new CMainFrame;
        ASSERT_TRUE(frame->CreateView(doc));
        view = frame->GetView();
        doc->OnNewDocument();
        view->OnInitialUpdate();
        frame->Show();
        quarel::test::PumpEvents();
    }
    void TearDown() override
    {
        if (view)
            view->ShowPage(nullptr);
        if (frame)
            frame->Destroy();
        quarel::test::PumpEvents();
        delete doc;
    }

    ShellEnv env;
    CProofDoc* doc = nullptr;
    CMainFrame* frame = nullptr;
    CProofView* view = nullptr;
};

} // namespace shelltest
