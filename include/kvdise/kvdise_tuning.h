/**
 * @file kvdise_tuning.h
 * Tuning, signal measurement and the LNB / DiSEqC switch commands.
 *
 * Tune results (KVDISE_TUNE_*): 0 tuned and locked; 1 device not available,
 * a request refused or the ready poll timed out; 2 the receiver reported no
 * lock. A tune blocks until the receiver answers: up to 3 s as a rule, 5 or
 * 6 s on two paths, 2 s of lock polling on a BDA receiver. Every export here
 * needs an open connection.
 */
#pragma once

#include "kvdise/kvdise_api.h"

/** Results of LockChannel, LockChannel2 and LockChannel3. */
enum {
  KVDISE_TUNE_LOCKED = 0, /**< tuned and locked */
  KVDISE_TUNE_FAILED = 1, /**< not available, refused or timed out */
  KVDISE_TUNE_NO_LOCK = 2 /**< the receiver reported no lock */
};

/**
 * Tunes a satellite transponder with the dish's LNB and DiSEqC switch taken
 * from the registry ("SOFTWARE\LM-RX\Kestro\Dish"n and "...\LNB"n, under
 * HKEY_LOCAL_MACHINE on the Windows 9x line, else HKEY_CURRENT_USER).
 * @param dish       dish number (signed)
 * @param frequency  transponder frequency in MHz; the intermediate frequency
 *                   itself when @p result is not null
 * @param symbolRate symbol rate in ksym/s
 * @param horizontal non-zero: horizontal polarisation
 * @param unused5 accepted and ignored
 * @param unused6 accepted and ignored
 * @param unused7 accepted and ignored
 * @param unused8 accepted and ignored
 * @param unused9 accepted and ignored
 * @param unused10 accepted and ignored
 * @param controlBit7 non-zero sets bit 7 of the control byte
 * @param unused12 accepted and ignored
 * @param unused13 accepted and ignored
 * @param unused14 accepted and ignored
 * @param unused15 accepted and ignored
 * @param unused16 accepted and ignored
 * @param unused17 accepted and ignored
 * @param unused18 accepted and ignored
 * @param unused19 accepted and ignored
 * @param unused20 accepted and ignored
 * @param unused21 accepted and ignored
 * @param result     null, or receives (100 - strength) * 60 / 100 + 10 after
 *                   the tune (not written when the result is 1)
 * @return 0, 1 or 2 as above.
 */
KVDISE_API(uint32_t)
LockChannel(uint32_t dish, uint32_t frequency, uint32_t symbolRate, uint32_t horizontal,
            uint32_t unused5, uint32_t unused6, uint32_t unused7, uint32_t unused8,
            uint32_t unused9, uint32_t unused10, uint32_t controlBit7, uint32_t unused12,
            uint32_t unused13, uint32_t unused14, uint32_t unused15, uint32_t unused16,
            uint32_t unused17, uint32_t unused18, uint32_t unused19, uint32_t unused20,
            uint32_t unused21, uint32_t* result);

/**
 * Tunes with a caller-given oscillator (satellite models) or a channel
 * (cable and terrestrial models).
 * Satellite: frequency MHz, symbol rate ksym/s, polarisation (non-zero
 * horizontal), local oscillator MHz; |frequency - oscillator| outside
 * 950-2150 MHz returns 1 without a request.
 * Cable/terrestrial: frequency F, symbol rate S, modulation (256 is sent as
 * 0xFF in the tune packet), fourth argument unused.
 * @param a1 frequency: MHz (satellite) or as the receiver takes it
 * @param a2 symbol rate: ksym/s (satellite) or S
 * @param a3 polarisation (satellite, non-zero horizontal) or modulation
 * @param a4 local oscillator in MHz (satellite) or unused
 * @return 0, 1 or 2 as above.
 */
KVDISE_API(uint32_t) LockChannel2(uint32_t a1, uint32_t a2, uint32_t a3, uint32_t a4);

/**
 * Tunes the current receiver of any family.
 * @param frequency   MHz (satellite) or as the receiver takes it
 * @param symbolRate  ksym/s (satellite), S (cable) or the one-byte parameter of
 *                    the short terrestrial tune
 * @param polarisation polarisation (satellite) or modulation value (cable)
 * @param lnbType     0 C band (5150/5750), 1 universal (10600/9750), 2 custom
 * @param a5          not used by the PCI card and the USB boxes
 * @param custom1, custom2 oscillators in MHz for LNB type 2
 * @param a8          passed to the BDA receiver's tune only
 * @return 0, 1 or 2 as above.
 */
KVDISE_API(uint32_t)
LockChannel3(uint32_t frequency, uint32_t symbolRate, uint32_t polarisation, uint32_t lnbType,
             uint32_t a5, uint32_t custom1, uint32_t custom2, uint32_t a8);

/**
 * Reads signal strength and quality (0-100), the two status values and the
 * lock state. While a tune or another measurement runs, the last measurement
 * is returned and nothing is asked of the receiver.
 * @param strength, quality  0-100
 * @param statusCode   0, 3, 4, 5 or 6 on controller-message models, else 0
 * @param statusFlags  0, 1 or 2 on controller-message models, else 0
 * @param locked       1 locked, 0 not; the USB DVB-T box's own lock byte
 * @return 0 outputs written; 1 device not open, the request failed or a
 *         pointer is null.
 */
KVDISE_API(uint32_t)
GetSignalStrAndQu(uint32_t* strength, uint32_t* quality, uint32_t* statusCode,
                  uint32_t* statusFlags, uint32_t* locked);

/**
 * Short form of GetSignalStrAndQu.
 * @param strength receives 0-100 @param quality receives 0-100
 * @param locked receives 1 locked, 0 not
 * @return 0 with strength, quality and locked written; 1 with 0 written to
 *         each non-null pointer.
 */
KVDISE_API(uint32_t) epGetLockStatus(uint32_t* strength, uint32_t* quality, uint32_t* locked);

/**
 * Sends the LNB settings command (0x09) to the PCI card or USB DVB-S box.
 * Byte 3: 0xFF when p2 or p3 is non-zero, else 0x02 / 0x00 by p1; byte 4:
 * 0x00 when p2 is non-zero, else 0x01 when p3 is, else 0xFF; byte 5: p4 != 0.
 * @param p1 chooses 0x02 or 0x00 for byte 3 @param p2 first switch value
 * @param p3 second switch value @param p4 non-zero sets byte 5
 * @return 0 accepted; 1 device not open, a USB DVB-T box, or refused.
 */
KVDISE_API(uint32_t) SetDiseCom1(uint32_t p1, uint32_t p2, uint32_t p3, uint32_t p4);

/**
 * Sends a DiSEqC message (command 0x08): framing, address 0x10, command and,
 * when non-zero, the data byte. The second argument is accepted; the address
 * on the cable is always 0x10.
 * @param framing the DiSEqC framing byte (0xE0 command, no reply)
 * @param address accepted, not sent
 * @param command the command byte (0x38: committed switch)
 * @param data the data byte; 0 sends none
 * @return 0 accepted; 1 device not open or refused.
 */
KVDISE_API(uint32_t) SetDiseCom2(uint32_t framing, uint32_t address, uint32_t command,
                                 uint32_t data);

/**
 * Sends the 20-byte LNB parameter record to a BDA receiver's driver, twice.
 * @param record bytes 0-1, 4-15 (three 32-bit values) and 16-17 as given to
 *               epSetBDALNB; the rest 0
 * @return 1 when the current receiver is not a BDA receiver; else 0 when the
 *         second request succeeded, 0x80004005 when it failed.
 */
KVDISE_API(uint32_t) SetBDALNB(const uint8_t* record);

/**
 * Builds the LNB parameter record from its seven fields, in order, and sends
 * it with SetBDALNB.
 * @param first record byte 0 @param second record byte 1
 * @param third record bytes 4-7 @param fourth record bytes 8-11
 * @param fifth record bytes 12-15 @param sixth record byte 16
 * @param seventh record byte 17 (the fields as the receiver's driver defines them)
 * @return 0 when SetBDALNB returned 0, else 1.
 */
KVDISE_API(uint32_t)
epSetBDALNB(uint8_t first, uint8_t second, uint32_t third, uint32_t fourth, uint32_t fifth,
            uint8_t sixth, uint8_t seventh);

/**
 * Tunes a BDA receiver by its reception standard.
 * DVB-S: frequency MHz, symbol rate ksym/s, polarisation (non-zero
 * horizontal), -, -, the two LNB oscillators in MHz in either order (0 absent),
 * the modulation type for the demodulator.
 * DVB-T: frequency kHz, bandwidth MHz (6, 7 or 8). DVB-C: frequency kHz,
 * symbol rate ksym/s, QAM order (16, 32, 64, 128 or 256).
 * @param a1 frequency @param a2 symbol rate or bandwidth @param a3 polarisation or QAM order
 * @param a4 not used @param a5 not used @param a6 first LNB oscillator (DVB-S)
 * @param a7 second LNB oscillator (DVB-S) @param a8 modulation type (DVB-S)
 * @return 0 tuned and locked, 1 anything else.
 */
KVDISE_API(uint32_t)
epLockChannel(uint32_t a1, uint32_t a2, uint32_t a3, uint32_t a4, uint32_t a5, uint32_t a6,
              uint32_t a7, uint32_t a8);
