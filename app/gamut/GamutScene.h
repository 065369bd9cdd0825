#pragma once
// The 3-D gamut scene: the gamut surface block drawn as a smooth coloured
// solid in x, y (CIE xyY) and L*/100, the spectral locus at half height and
// three labelled axes. The model is plain data (no wx, no GL) so that the
// viewer's canvas renders it and the 3DMF reader/writer stores it.


#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

struct GamutVertex
{
    std::array<float, 3> position{};
    bool hasColor = false;
    std::array<float, 3> color{}; // diffuse colour 0..1
    bool hasNormal = false;
    std::array<float, 3> normal{};
};

// One member of the model group.
struct GamutNode
{
    enum Type { Shader, TriGrid, Polygon, PolyLine, Marker, Group };
    Type type = Group;
    int rows = 0, cols = 0;             // TriGrid
    std::vector<GamutVertex> vertices;  // TriGrid, Polygon, PolyLine; Marker: one (its position)
    // Marker bitmap: one bit per pixel, top row first, most significant bit left.
    int width = 0, height = 0, rowBytes = 0, bitOrder = 1;
    float xOffset = 0, yOffset = 0;
    std::vector<std::uint8_t> bits;
    std::vector<GamutNode> children;   // Group

    bool IsGeometry() const { return type == TriGrid || type == Polygon || type == PolyLine || type == Marker; }
};

struct GamutModel
{
    std::vector<GamutNode> members;
    bool Empty() const { return members.empty(); }
};

// XYZ <-> RGB of a reference display.
class CDisplayColorModel
{
public:
    CDisplayColorModel();
    // [1],[2] white x, y; [3]..[8] red, green, blue x, y; 0 or 70.
    int SetChromaticities(const double* p);
    // Triples of XYZ relative to a white (X/Xn ...) become display RGB 0..255+
    // in place.
    int XYZToDisplayRgb(double* triples, double gamma, int n) const;

private:
    double m_params[11] = {};
    double m_xyzToRgb[9] = {};
    double m_rgbToXyz[9] = {};
};

class CQd3dGamutBase
{
public:
    CQd3dGamutBase();
    virtual ~CQd3dGamutBase();
    CQd3dGamutBase(const CQd3dGamutBase&) = delete;
    CQd3dGamutBase& operator=(const CQd3dGamutBase&) = delete;

    // Keeps the client size, sets the scene up, builds the model and fits the
    // camera; 0.
    int Attach(int ignored, int clientWidth, int clientHeight);
    virtual int BuildModel() { return 1; }
    void InitScene();
    // Centres and scales the model into the camera's view; returns the centre.
    std::array<float, 3> FitCamera(int width, int height, int factor);
    bool ComputeModelBounds(std::array<float, 3>& min, std::array<float, 3>& max) const;

    void SetGamutData(const float* data) { m_gamutData = data; }
    const float* GetGamutData() const { return m_gamutData; }
    GamutModel& Model() { return m_model; }
    const GamutModel& Model() const { return m_model; }

    // What the renderer needs of the scene.
    double m_ambientBrightness = 0.6;
    double m_pointBrightness = 0.8;
    double m_fillBrightness = 0.2;
    double m_displayGamma = 1.8;
    std::array<float, 3> m_modelCenter{};
    double m_modelScale = 0;
    std::array<float, 16> m_rotation{};
    std::array<float, 3> m_cameraLocation{}, m_pointOfInterest{};
    double m_hither = 0.001, m_yon = 1000, m_fieldOfView = 0.52359333333, m_aspect = 1;
    int m_clientWidth = 0, m_clientHeight = 0;

protected:
    const float* m_gamutData = nullptr;
    CDisplayColorModel m_colorModel;
    GamutModel m_model;
    bool m_sceneReady = false;
};

class CQd3dGamutView : public CQd3dGamutBase
{
public:
    int BuildModel() override;
    // 0, 21 (no model group) or 72 (nothing built).
    int AddGeometry(int kind);
    bool BuildHull(GamutNode& out) const;
    bool BuildSpectralLocus(GamutNode& out) const;
    bool BuildAxes(GamutNode& out) const;
};

// Axis label marker: glyph 0 "L", 1 "x", 2 "y".
GamutNode NewAxisLabel(int glyph, float x, float y, float z);
