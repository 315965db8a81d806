#pragma once

// The analyser link's words: the type of each message and the name of each field,
// as they go over the wire. Plain character arrays, so that the console's frame
// look, which sees the bytes before any JSON parsing and is built without JUCE,
// reads the same words as the messages' builders in reseau/Messages.h.
//
// A message is one JSON object whose "type" member says what it is. From the
// plug-in to the analyser: bonjour (once, first), parametres (the parameter list,
// when it changed), mesures (every 0.3 s while sound plays), piste (the track's
// new name), suivi (whether the host shows the changes regler makes), refus (a
// regler not applied). From the analyser to the plug-in: bienvenue (the answer to
// bonjour) and regler (one parameter change).
namespace orvanel::reseau::lien
{
// Message types.
inline constexpr char BONJOUR[] = "bonjour";
inline constexpr char BIENVENUE[] = "bienvenue";
inline constexpr char PARAMETRES[] = "parametres";
inline constexpr char MESURES[] = "mesures";
inline constexpr char PISTE[] = "piste";
inline constexpr char REGLER[] = "regler";
inline constexpr char SUIVI[] = "suivi";
inline constexpr char REFUS[] = "refus";

// Field names.
namespace champ
{
inline constexpr char TYPE[] = "type";

// bonjour; piste and parametres also name the members of the messages of those types,
// suivi and raisonSuivi those of suivi.
inline constexpr char ID[] = "id";
inline constexpr char PLUGIN[] = "plugin";
inline constexpr char ROLE[] = "role";
inline constexpr char VERSION[] = "version";
inline constexpr char PISTE[] = "piste";
inline constexpr char LOGICIEL[] = "logiciel";
inline constexpr char FORMAT[] = "format";
inline constexpr char PARAMETRES[] = "parametres";
inline constexpr char SUIVI[] = "suivi";
inline constexpr char RAISON_SUIVI[] = "raisonSuivi";

// bienvenue.
inline constexpr char ANALYSEUR[] = "analyseur";

// mesures.
inline constexpr char ENTREE[] = "entree";
inline constexpr char SEC[] = "sec";
inline constexpr char REVERBE[] = "reverbe";
inline constexpr char DUCKING[] = "ducking";
inline constexpr char TEMPO[] = "tempo";

// regler (brut or valeur) and refus (raison).
inline constexpr char PARAMETRE[] = "parametre";
inline constexpr char BRUT[] = "brut";
inline constexpr char VALEUR[] = "valeur";
inline constexpr char RAISON[] = "raison";

// One parameter of a parametres list (id, valeur and brut as above).
inline constexpr char NOM[] = "nom";
inline constexpr char TEXTE[] = "texte";
inline constexpr char PAS[] = "pas";
} // namespace champ
} // namespace orvanel::reseau::lien
