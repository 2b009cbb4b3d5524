// Bitmap subtitle packets: format, encoder, decoder and builder.
