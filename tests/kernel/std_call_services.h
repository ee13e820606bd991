// Function identifiers of the test build's standard-call services.
#pragma once

#define TEST_STD_RPC_WORDS 0x3200ff01U
#define TEST_STD_RPC_LOOP 0x3200ff02U
#define TEST_STD_FOREIGN_INTR_WAIT 0x3200ff03U
