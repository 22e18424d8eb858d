/*
 * Declares the authentication API tests as private slots, which Qt Test runs in declaration order
 * after initTestCase; a slot with a matching _data slot runs once for each row that the latter
 * adds.
 */
#pragma once

#include <QObject>

class AuthApiTest : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void health_answersAsGoTrue();
    void signUpSignInRefreshLogout_keepsSessionAndRevokesTokens();
    void logoutScopes_data();
    void logoutScopes();
    void refreshRacingLogout_neverFails();
    void passwordGrant_data();
    void passwordGrant();
    void signUpRefusals_data();
    void signUpRefusals();
    void updateUser_changesPasswordAndMergesMetadata();
    void recovery_linkInOutboxGivesOneSession();
    void recovery_unknownEmailLooksTheSameAndSendsNothing();
    void pkce_codeNeedsTheMatchingVerifierOnce();
    void badTokens_data();
    void badTokens();
};
