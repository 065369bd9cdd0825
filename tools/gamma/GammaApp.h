#pragma once
// QuarelGamma: loads the displays' calibration curves at log-in.

#include <wx/app.h>

class CGammaApp : public wxApp
{
public:
    bool OnInit() override;
};
