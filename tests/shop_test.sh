#!/bin/bash
[ "$1" = --list ] && exit 0
