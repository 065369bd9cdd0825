#pragma once
// What the display document asks of the curve-edit page (page id 37) when a
// session closes while it is current: whether its edited curves are saved
// first. The page answers 0 to cancel the close.

class CViewEditSaveQuestion
{
public:
    virtual ~CViewEditSaveQuestion() = default;
    virtual int AskSave() = 0;
};
