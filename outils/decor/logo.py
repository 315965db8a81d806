#!/usr/bin/env python3
"""Writes the logo's path data (SVG path syntax) into ressources/:

  logo-barres.svgd    nine capsules shaped like an impulse response (100 x 100 design space)
  logo-echos.svgd     seven faint capsules above them
  logo-lettrage.svgd  the word-mark "NIMBRA", baseline at y = 0, letters upwards

The lettering is a geometric sans drawn from straight lines and quadratic corners.
Counters run against the outer contours, so the paths fill correctly with either
winding rule. Run from the repository root:  python3 outils/decor/logo.py
"""

import os
import sys

# ------------------------------------------------------------------ icon

def capsule(gauche, haut, bas, rayon=3.5):
    """A vertical capsule: straight part from y = haut to y = bas, half-disc caps."""
    droite = gauche + 2 * rayon
    r = f"{rayon:g}"
    return (f"M{gauche:g} {haut:g}L{gauche:g} {bas:g}"
            f"A{r} {r} 0 0 0 {droite:g} {bas:g}"
            f"L{droite:g} {haut:g}"
            f"A{r} {r} 0 0 0 {gauche:g} {haut:g}Z")


HAUTS_BARRES = [19.5, 86.5, 43.5, 51.5, 58.5, 64.5, 69.5, 73.5, 76.5]
ECHOS = [(27.5, 33.5), (35.5, 41.5), (43.5, 48.5), (50.5, 54.5), (56.5, 59.5), (61.5, 63.5), (65.5, 66.5)]


def barres():
    return "".join(capsule(4.5 + 10.5 * j, haut, 86.5) for j, haut in enumerate(HAUTS_BARRES))


def echos():
    return "".join(capsule(4.5 + 10.5 * (j + 2), haut, bas) for j, (haut, bas) in enumerate(ECHOS))

# ------------------------------------------------------------------ lettering

H = 816.0      # cap height
S = 128.0      # stem thickness
D = 150.0      # horizontal thickness of diagonals
ESPACE = 198.0 # gap between letters
ESPACE_RA = 70.0 # R and A lean into each other: a tighter gap


def nombre(v):
    v = round(v, 1)
    return f"{v:g}"


def polygone(points):
    (x, y), *reste = points
    return f"M{nombre(x)} {nombre(y)}" + "".join(f"L{nombre(a)} {nombre(b)}" for a, b in reste) + "Z"


def sur_droite(p, q, y):
    """x of the point at height y on the line through p and q."""
    (x1, y1), (x2, y2) = p, q
    return x1 + (x2 - x1) * (y - y1) / (y2 - y1)


def sur_droite_x(p, q, x):
    (x1, y1), (x2, y2) = p, q
    return y1 + (y2 - y1) * (x - x1) / (x2 - x1)


class Contour:
    """A closed outline of straight lines and quadratic corners."""

    def __init__(self, x, y):
        self.d = f"M{nombre(x)} {nombre(y)}"

    def ligne(self, x, y):
        self.d += f"L{nombre(x)} {nombre(y)}"
        return self

    def coin(self, cx, cy, x, y):
        self.d += f"Q{nombre(cx)} {nombre(cy)} {nombre(x)} {nombre(y)}"
        return self

    def fermer(self):
        return self.d + "Z"


def lettre_n(x0, w=620.0):
    haut_g, bas_g = (x0, -H), (x0 + w - D, 0.0)   # lower-left edge of the diagonal
    haut_d, bas_d = (x0 + D, -H), (x0 + w, 0.0)   # upper-right edge
    return polygone([
        (x0, 0.0), (x0, -H), haut_d,
        (x0 + w - S, sur_droite_x(haut_d, bas_d, x0 + w - S)),
        (x0 + w - S, -H), (x0 + w, -H), (x0 + w, 0.0), bas_g,
        (x0 + S, sur_droite_x(haut_g, bas_g, x0 + S)),
        (x0 + S, 0.0),
    ]), w


def lettre_i(x0):
    return polygone([(x0, 0.0), (x0, -H), (x0 + S, -H), (x0 + S, 0.0)]), S


def lettre_m(x0, w=780.0):
    xm = x0 + w / 2
    fond = -0.16 * H                    # lowest point of the V
    # The two edges of the left diagonal are parallel.
    bas_ext = ((x0, -H), (xm, fond))
    pente = (fond + H) / (xm - x0)
    haut_int = -H + pente * (xm - (x0 + D))
    y_gauche = sur_droite_x(*bas_ext, x0 + S)
    return polygone([
        (x0, 0.0), (x0, -H), (x0 + D, -H), (xm, haut_int), (x0 + w - D, -H),
        (x0 + w, -H), (x0 + w, 0.0), (x0 + w - S, 0.0), (x0 + w - S, y_gauche),
        (xm, fond), (x0 + S, y_gauche), (x0 + S, 0.0),
    ]), w


def boucle_interieure(gauche, haut, droite, bas, rayon):
    """Counter with rounded right corners, drawn against the outer contour."""
    rayon = min(rayon, (bas - haut) / 2, droite - gauche)
    c = Contour(gauche, haut)
    c.ligne(gauche, bas).ligne(droite - rayon, bas)
    c.coin(droite, bas, droite, bas - rayon).ligne(droite, haut + rayon)
    c.coin(droite, haut, droite - rayon, haut)
    return c.fermer()


def lettre_b(x0, w=560.0):
    largeur_haut = w - 40.0
    jonction = -0.54 * H
    r_haut = (H + jonction) / 2          # top bowl: from -H to the junction
    r_bas = -jonction / 2                # bottom bowl: from the junction to 0
    c = Contour(x0, 0.0)
    c.ligne(x0, -H).ligne(x0 + largeur_haut - r_haut, -H)
    c.coin(x0 + largeur_haut, -H, x0 + largeur_haut, -H + r_haut)
    c.coin(x0 + largeur_haut, jonction, x0 + largeur_haut - r_haut, jonction)
    c.ligne(x0 + w - r_bas, jonction)
    c.coin(x0 + w, jonction, x0 + w, jonction + r_bas)
    c.coin(x0 + w, 0.0, x0 + w - r_bas, 0.0)
    exterieur = c.fermer()
    haut = boucle_interieure(x0 + S, -H + S, x0 + largeur_haut - S, jonction - S / 2, r_haut - S * 0.8)
    bas = boucle_interieure(x0 + S, jonction + S / 2, x0 + w - S, -S, r_bas - S * 0.8)
    return exterieur + haut + bas, w


def lettre_r(x0, w=590.0):
    largeur_boucle = w - 30.0
    bas_boucle = -0.38 * H
    rayon = (H + bas_boucle) / 2
    xc = x0 + largeur_boucle - rayon
    pied_d = (x0 + w, 0.0)
    pied_g = (x0 + w - D, 0.0)
    depart_g = (xc - D * 0.85, bas_boucle)
    c = Contour(x0, 0.0)
    c.ligne(x0, -H).ligne(xc, -H)
    c.coin(x0 + largeur_boucle, -H, x0 + largeur_boucle, -H + rayon)
    c.coin(x0 + largeur_boucle, bas_boucle, xc, bas_boucle)
    c.ligne(*pied_d).ligne(*pied_g).ligne(*depart_g)
    c.ligne(x0 + S, bas_boucle).ligne(x0 + S, 0.0)
    exterieur = c.fermer()
    contre = boucle_interieure(x0 + S, -H + S, x0 + largeur_boucle - S, bas_boucle - S, rayon - S * 0.8)
    return exterieur + contre, w


def lettre_a(x0, w=700.0):
    xm = x0 + w / 2
    demi_sommet = 62.0
    g_ext = ((x0, 0.0), (xm - demi_sommet, -H))
    d_ext = ((x0 + w, 0.0), (xm + demi_sommet, -H))
    g_int = ((x0 + D, 0.0), (xm - demi_sommet + D, -H))
    d_int = ((x0 + w - D, 0.0), (xm + demi_sommet - D, -H))
    barre_bas = -0.2 * H
    barre_haut = barre_bas - S * 0.9
    # apex of the counter: where the two inner edges meet
    (ax1, ay1), (ax2, ay2) = g_int
    pente = (ay2 - ay1) / (ax2 - ax1)
    y_sommet = ay1 + pente * (xm - ax1)
    exterieur = polygone([
        g_ext[0], g_ext[1], d_ext[1], d_ext[0], d_int[0],
        (sur_droite(*d_int, barre_bas), barre_bas), (sur_droite(*g_int, barre_bas), barre_bas),
        g_int[0],
    ])
    contre = polygone([
        (sur_droite(*g_int, barre_haut), barre_haut), (sur_droite(*d_int, barre_haut), barre_haut),
        (xm, y_sommet),
    ])
    return exterieur + contre, w


def lettrage(gauche=37.0):
    x = gauche
    morceaux = []
    dessins = (lettre_n, lettre_i, lettre_m, lettre_b, lettre_r, lettre_a)
    for i, dessin in enumerate(dessins):
        d, w = dessin(x)
        morceaux.append(d)
        x += w
        if i + 1 < len(dessins):
            x += ESPACE_RA if dessin is lettre_r else ESPACE
    return "".join(morceaux), x


def main():
    racine = sys.argv[1] if len(sys.argv) > 1 else "ressources"
    texte, droite = lettrage()
    fichiers = {
        "logo-barres.svgd": barres(),
        "logo-echos.svgd": echos(),
        "logo-lettrage.svgd": texte,
    }
    for nom, d in fichiers.items():
        with open(os.path.join(racine, nom), "w", encoding="ascii") as f:
            f.write(d + "\n")
    print(f"lettering spans x 37 .. {droite:g}, y {-H:g} .. 0")


if __name__ == "__main__":
    main()
