#ifndef KAVO_RESOURCE_IDS_H
#define KAVO_RESOURCE_IDS_H

/* Identifiers of the compiled-in data. Plain #defines so that both the C++
   sources and the Windows resource script can include this file. */

#define IDR_SKIN_ARCHIVE 101
#define IDI_APP 103
#define IDR_CLIENT_CONFIG 104
#define IDR_TRAY_MENU 105
/* The operator document (operator.xml): link addresses, publisher, version, package. */
#define IDR_OPERATOR 106
/* The update feed's public keys (SubjectPublicKeyInfo PEM, type "PEM"): the
   key the feed is signed with, and the one that will replace it. Absent in a
   program that checks no feed. */
#define IDR_UPDATE_KEY 107
#define IDR_UPDATE_KEY_NEXT 108

/* Commands of the tray menu. */
#define IDM_SHOW_GAME 40006
#define IDM_EXIT_GAME 40007

#endif
