#pragma once
// Hue model fitted to the Munsell renotation data: maps CIE Lab (D50) onto a
// "linear-hue" Lab in which every Munsell hue page lies on one hue angle,
// and back, by tetrahedral interpolation between two matching grids. One
// shared instance per process; its maps only read it.

#include "viewer/colour/DynMatrix.h"
#include "viewer/geometry/PointList.h"
#include "viewer/geometry/PtrArray.h"

class CPolynomialFunction;
class CMultiLinearCalculation;
class cColorConverter;

class TetraCell
{
public:
    TetraCell(const double* c0, const double* c1, const double* c2, const double* c3, const int* ids);

    bool Contains(const double* p, int* ids, double* weights) const;
    void Weights(const double* p, int* ids, double* weights) const;
    double MinFaceVolume(const double* p) const;

    double m_corners[4][3];
    double m_faces[4][3][3];
    int m_ids[4];
    DynMatrix m_inverse;  // of the 4 x 4 matrix with columns (L, a, b, 1)
};

class HueCell
{
public:
    HueCell() = default;
    ~HueCell();
    HueCell(const HueCell&) = delete;
    HueCell& operator=(const HueCell&) = delete;

    void Add(TetraCell* tetra);
    bool Locate(const double* p, int* ids, double* weights) const;
    double Distance(const double* p) const;
    bool Extrapolate(const double* p, int* ids, double* weights) const;

    double m_box[6] = {-1e300, -1e300, -1e300, 1e300, 1e300, 1e300};  // max L a b, min L a b
    TetraCell* m_tetras[6] = {};
    int m_count = 0;
};

class HueModel
{
public:
    // 0, or 2 when memory runs out (model null).
    static int GetShared(HueModel*& model);
    static void ReleaseShared();
    // A model of its own, built from the data (null when memory runs out).
    static HueModel* Create();

    ~HueModel();
    HueModel(const HueModel&) = delete;
    HueModel& operator=(const HueModel&) = delete;

    // 0, or 1 when no cell could be used (output untouched); `inside` tells
    // whether the point was found inside a cell rather than extrapolated.
    int LabToLinearHue(const double* lab, double* out, bool* inside = nullptr) const;
    int LinearHueToLab(const double* lab, double* out, bool* inside = nullptr) const;
    int LChToLinearHueLCh(const double* lch, double* out) const;
    int LinearHueLChToLCh(const double* lch, double* out) const;

    int GetPage(int index, PointList& points) const;  // 20 beyond the pages
    int PageCount() const { return m_pageCount; }
    CMultiLinearCalculation* FitPage(int index);
    CMultiLinearCalculation* FitPageChromaNearLightness(int index, double L, int n);

    const PointList& LinearGrid() const { return m_linearGrid; }
    const PointList& MunsellGrid() const { return m_munsellGrid; }
    const PointList& PageHues() const { return m_pageHues; }

    static void LabToXYZ(const double* lab, double* xyz);

private:
    HueModel();
    void Build();
    void ReadRenotationTable();
    void AddChromaAnchors(int selector);
    void SortPagesByHue();
    void MakeLevelsAndFits();
    void ComputePageHues();
    void MakeGrids();
    void MakeCells();
    void DeleteFits();
    void DeleteCells();
    void DeletePages();
    void PageLab(int index, PointList& lab) const;
    CPolynomialFunction* BasisFor(int selector);
    double InvertFitChroma(double L, double target, CMultiLinearCalculation* fit) const;
    void PagePoint(int page, double L, double C, double* ab) const;
    int GridIndex(int level, int chroma, int page) const;
    int Map(const PtrArray<HueCell>& cells, const PointList& target, const double* lab, double* out, bool limitL,
            bool* inside) const;

    CPolynomialFunction* m_bases[3] = {};
    PtrArray<CMultiLinearCalculation> m_fits;
    int m_pageCount = 0;
    int m_lightnessLevelCount = 10;
    int m_chromaLevelCount = 15;
    PointList m_lightnessLevels;
    PointList m_pageHues;
    PointList m_chromaLevels;
    PointList m_linearGrid;
    PointList m_munsellGrid;
    PtrArray<HueCell> m_linearCells;
    PtrArray<HueCell> m_munsellCells;
    PtrArray<PointList> m_pages;
    IndexList m_pageDegrees;
    PointList m_hueRotations;
    PointList m_hueBlends;
    cColorConverter* m_xyzToLab = nullptr;
};
